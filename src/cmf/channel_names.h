#ifndef CMF2INC_CMF_CHANNEL_NAMES_H_
#define CMF2INC_CMF_CHANNEL_NAMES_H_

// A song's channels as the messages, the report and the guides name them:
// numbered 1 to 16, as MIDI tools show them, where the code counts from 0,
// as a status byte's low nibble does; and a MIDI song's drum channel named
// as such.

#include <string>

namespace cmf2inc {

// No channel is the drums' (a CMF song: its rhythm mode drums are told
// apart by the mode, not by one channel).
inline constexpr int kNoDrumChannel = -1;

// The channel's number as shown: "10", or "10 (drums)" when it is
// `drum_channel`.
std::string ChannelNumber(int channel, int drum_channel);

// "channel 10 (drums)".
std::string ChannelName(int channel, int drum_channel);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CHANNEL_NAMES_H_
