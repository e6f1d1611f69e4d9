#include "cmf/channel_names.h"

#include <cassert>

#include "score/score_code.h"

namespace cmf2inc {

std::string ChannelNumber(int channel, int drum_channel) {
  assert(channel >= 0 && channel < kChannelCount);
  return std::to_string(channel + 1) +
         (channel == drum_channel ? " (drums)" : "");
}

std::string ChannelName(int channel, int drum_channel) {
  return "channel " + ChannelNumber(channel, drum_channel);
}

}  // namespace cmf2inc
