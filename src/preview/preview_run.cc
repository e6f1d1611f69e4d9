#include "preview/preview_run.h"

#include <unistd.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_sink.h"
#include "common/number_text.h"
#include "conversion/conversion_messages.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "listing/listing_style.h"
#include "register_files/dro_file.h"
#include "register_files/recorded_writes.h"
#include "register_files/vgm_file.h"
#include "report/report.h"
#include "score/register_log.h"
#include "score/song_length.h"
#include "sound/sample_decimator.h"
#include "sound/sample_sink.h"
#include "sound/song_renderer.h"
#include "sound/sound_file_writer.h"
#include "sound/threaded_sample_sink.h"

namespace cmf2inc {
namespace {

// The report's sound: the WAV's samples at a rate of 20,000 Hz or more
// (22,050 Hz from the default 44,100), in Vorbis of a low quality, keep the
// largest score's page within 16 MB.
constexpr int kLowestReportRate = 20000;
constexpr double kReportSoundQuality = 0.1;

// Takes every sample and hands it on as far as the next sink will take
// them: the report's sound failing stops nothing, the page goes without.
class ForgivingSink : public SampleSink {
 public:
  explicit ForgivingSink(SampleSink* next) : next_(next) {}
  bool Take(std::span<const int16_t> samples) override {
    if (next_ != nullptr) next_->Take(samples);
    return true;
  }

 private:
  SampleSink* next_;
};

std::string SaturationWarning(const RenderSummary& summary, int rate) {
  const double seconds = static_cast<double>(summary.saturated_samples) / rate;
  char text[160];
  std::snprintf(text, sizeof text,
                "the sound saturates in %lld samples (%.2f s in all): the "
                "voices sum past what 16 bits hold",
                static_cast<long long>(summary.saturated_samples), seconds);
  return text;
}

// The steps of one preview, in the order they run. Each returns false
// when the run ends there, with result_ saying why.
class PreviewRun {
 public:
  PreviewRun(Conversion& conversion, const PreviewSong& song,
             const PreviewSettings& settings, const PreviewOutputs& outputs)
      : conversion_(conversion),
        file_(song.file),
        song_(song.song),
        song_settings_(song.settings),
        settings_(settings),
        outputs_(outputs) {
    style_.releases = song_.keeps_releases(song_settings_);
  }

  PreviewResult Run() {
    // The report shows a cut song as far as the sound's tail goes; -v only
    // counts the notes, which a cut song can have millions of.
    const bool report = outputs_.report != nullptr;
    conversion_.KeepSongNotes(
        report || settings_.tell_played,
        {.milliseconds = report ? kLongestTailMilliseconds : 0,
         .ticks_per_second = settings_.ticks_per_second.value_or(0)});
    if (Convert() && ReadListings() && CheckLength() && Render() &&
        WriteRegisterLog() && WriteReport() && WriteRegisterFiles()) {
      CommitOutputs();
    }
    return std::move(result_);
  }

 private:
  // `failure` names its file: the song, or an output.
  bool Fail(Status failure) {
    assert(!failure.ok() && !failure.file().empty());
    result_.failure = std::move(failure);
    return false;
  }
  // Made with --fit, asked for or needed by the song (a MIDI song).
  bool fitted() const { return song_.fitted(song_settings_); }

  // With --strict, a warning of a kind that --accept does not take ends
  // the run.
  bool Refused() {
    if (!song_settings_.strict ||
        AllAccepted(result_.warnings, song_settings_.accepted)) {
      return false;
    }
    result_.refused = true;
    return true;
  }

  // The listing cmf2inc would write, and the warnings it would print.
  bool Convert() {
    result_.conversion =
        conversion_.Run(song_.source(), file_.argument, style_, listing_,
                        song_.ConversionFor(song_settings_));
    if (result_.conversion.outcome != ConversionResult::kCompleted) {
      return false;
    }
    result_.warnings = song_.warnings();
    for (Warning& warning : Warnings(result_.conversion, conversion_.figures(),
                                     style_.symbols, song_.drum_channel())) {
      result_.warnings.push_back(std::move(warning));
    }
    if (Refused()) return false;
    if (outputs_.report != nullptr || settings_.tell_played) {
      result_.played = PlayedSummary(
          {.fates = conversion_.song_notes().fates(),
           .fitted = fitted(),
           .without_instrument = song_.notes_without_instrument()});
    }
    ticks_per_second_ = settings_.ticks_per_second.value_or(
        conversion_.header().ticks_per_second);
    if (ticks_per_second_ == 0) {
      return Fail(Status::Failure(kExitNotConverted,
                                  "the song's clock is 0 ticks per second, "
                                  "so it cannot be played; give "
                                  "--ticks-per-second")
                      .About(file_.name));
    }
    return true;
  }

  // The listing read back as an assembler would take it: what plays is
  // what the listing holds. The report compares it with the listing made
  // the other way, with or without releases.
  bool ReadListings() {
    reading_ = ReadListing(listing_.text, style_);
    assert(reading_.problems.empty());
    if (outputs_.report == nullptr) return true;
    ListingStyle other_style = style_;
    other_style.releases = !style_.releases;
    StringSink other_text;
    const Status printed =
        conversion_.PrintAgain(file_.argument, other_style, other_text);
    assert(printed.ok() && "a string takes every byte");
    other_reading_ = ReadListing(other_text.text, other_style);
    return printed.ok();
  }

  // Before a sample is made: the sound, the log and the report all grow
  // with the song's length, which a few bytes can make years.
  bool CheckLength() {
    length_ = LengthOf(PlayerInputOf(reading_.listing), ticks_per_second_,
                       settings_.loops);
    if (length_.PlaysWithin(settings_.max_seconds)) return true;
    return Fail(
        Status::Failure(kExitNotConverted, TooLongReason()).About(file_.name));
  }

  std::string TooLongReason() const {
    const double seconds = length_.Seconds();
    std::string reason = "the song would play for ";
    if (settings_.loops > 0) {
      reason = "the song and its " +
               GroupedPlural(settings_.loops, "loop", "loops") +
               " would play for ";
    }
    if (seconds < 1000) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f seconds", seconds);
      reason += text;
    } else {
      reason += GroupedPlural(static_cast<int64_t>(std::ceil(seconds)),
                              "second", "seconds");
    }
    if (seconds >= 2 * 3600) {
      reason +=
          " (" + Grouped(static_cast<int64_t>(seconds / 3600)) + " hours)";
    }
    return reason + " at " + GroupedPlural(ticks_per_second_, "tick", "ticks") +
           " per second, longer than the " +
           GroupedPlural(settings_.max_seconds, "second", "seconds") +
           " the preview plays; --max-seconds raises the cap";
  }

  // What the sound can come to: the song's samples and the longest tail.
  int64_t MostSamples() const {
    return StepStartSample(length_.steps, settings_.rate, ticks_per_second_) +
           int64_t{settings_.rate} * kLongestTailMilliseconds / 1000 + 1;
  }

  bool Render() {
    std::unique_ptr<SoundFileWriter> wav;
    if (outputs_.wav != nullptr) {
      wav = SoundFileWriter::OpenWav(outputs_.wav->descriptor(), settings_.rate,
                                     MostSamples());
      // Refused before a sample is made: a pipe, a file opened to append.
      if (wav->failed()) {
        return Fail(Status(wav->status()).About(outputs_.wav->display_name()));
      }
    }
    // The report's sound is filtered and encoded on a thread of its own.
    std::optional<SampleDecimator> report_rate;
    std::optional<ThreadedSampleSink> report_thread;
    if (outputs_.report != nullptr) {
      const int factor = DecimationFactor(settings_.rate, kLowestReportRate);
      report_sound_ = SoundFileWriter::OpenOggVorbis(settings_.rate / factor,
                                                     kReportSoundQuality);
      report_rate.emplace(factor, *report_sound_);
      report_thread.emplace(*report_rate);
    }
    DiscardSink discard;
    ForgivingSink report_samples(report_thread ? &*report_thread : nullptr);
    SampleSink& first = wav ? static_cast<SampleSink&>(*wav) : discard;
    SplitSink both(first, report_samples);

    RenderSettings render;
    render.sample_rate = settings_.rate;
    render.ticks_per_second = ticks_per_second_;
    render.loops = settings_.loops;
    std::vector<OplRegisters*> copies;
    if (outputs_.registers != nullptr) copies.push_back(&log_);
    if (wants_register_files()) copies.push_back(&recorded_);
    const bool copied = !copies.empty();
    RegisterFanOut fan_out(std::move(copies));
    if (copied) render.register_copy = &fan_out;
    render.progress = settings_.progress;
    summary_ = RenderSong(PlayerInputOf(reading_.listing), render, both);

    if (report_rate) {
      const bool filtered = report_thread->Finish() && report_rate->Finish();
      report_sound_ok_ = report_sound_->Finish().ok() && filtered;
    }
    return (wav == nullptr || FinishWav(*wav)) && CheckSaturation() &&
           CheckRingingOn();
  }

  bool FinishWav(SoundFileWriter& wav) {
    Status finished = summary_.sink_failed ? wav.status() : wav.Finish();
    if (!finished.ok()) {
      return Fail(std::move(finished).About(outputs_.wav->display_name()));
    }
    outputs_.wav->WroteThroughDescriptor(
        lseek(outputs_.wav->descriptor(), 0, SEEK_CUR));
    return true;
  }

  // A warning of the sound, which --strict makes the run's end.
  bool Warn(Warning warning) {
    result_.warnings.push_back(std::move(warning));
    return !Refused();
  }

  bool CheckSaturation() {
    if (summary_.saturated_samples == 0) return true;
    return Warn({WarningKind::kSaturation,
                 SaturationWarning(summary_, settings_.rate)});
  }

  // A voice that still sounds when the tail ends would ring on in a game.
  bool CheckRingingOn() {
    if (!summary_.still_sounding) return true;
    return Warn({WarningKind::kRingsOn,
                 "still sounding after the song's end: a voice rings on past "
                 "the 3 s tail"});
  }

  bool WriteRegisterLog() {
    if (outputs_.registers == nullptr) return true;
    const std::string& text = log_.text();
    if (Status written = outputs_.registers->Write(text.data(), text.size());
        !written.ok()) {
      return Fail(std::move(written));
    }
    return true;
  }

  bool WriteReport() {
    if (outputs_.report == nullptr) return true;
    const std::span<const uint8_t> audio =
        report_sound_ok_ ? std::span<const uint8_t>(report_sound_->bytes())
                         : std::span<const uint8_t>();
    const std::vector<std::string> listing_origins =
        conversion_.listing_instrument_origins();
    Status written = WriteReportHtml(
        {.song_name = file_.name,
         .header = conversion_.header(),
         .ticks_per_second = ticks_per_second_,
         .notes = conversion_.song_notes(),
         .listing = reading_.listing,
         .other_listing = other_reading_.listing,
         .releases = style_.releases,
         .fitted = fitted(),
         .drum_channel = song_.drum_channel(),
         .notes_without_instrument = song_.notes_without_instrument(),
         .figures = conversion_.figures(),
         .warnings = result_.warnings,
         .audio = audio,
         .sound_seconds =
             static_cast<double>(summary_.samples) / settings_.rate,
         .bank = song_.bank_description(),
         .record_origins = song_.record_origins(),
         .listing_origins = listing_origins,
         .fit_keeps = result_.conversion.fit_keeps,
         .loops = settings_.loops},
        *outputs_.report);
    if (!written.ok()) {
      return Fail(std::move(written));
    }
    return true;
  }

  bool wants_register_files() const {
    return outputs_.dro != nullptr || outputs_.imf != nullptr ||
           outputs_.vgm != nullptr;
  }

  // The player's writes as DRO, IMF and VGM files, each at the clock the
  // sound plays at, with the song's title.
  bool WriteRegisterFiles() {
    if (!wants_register_files()) return true;
    const std::string title = song_.title();
    const RegisterFileSong song = {.writes = recorded_,
                                   .ticks_per_second = ticks_per_second_,
                                   .title = title};
    const auto write = [&](OutputFile* output, const auto& writer) {
      if (output == nullptr) return true;
      Status written = writer(*output);
      return written.ok() ||
             Fail(std::move(written).About(output->display_name()));
    };
    return write(outputs_.dro,
                 [&](ByteSink& out) { return WriteDroFile(song, out); }) &&
           write(outputs_.imf,
                 [&](ByteSink& out) {
                   return WriteImfFile(song, settings_.imf_rate, out);
                 }) &&
           write(outputs_.vgm,
                 [&](ByteSink& out) { return WriteVgmFile(song, out); });
  }

  bool CommitOutputs() {
    OutputFile* const all[] = {outputs_.wav,    outputs_.registers,
                               outputs_.report, outputs_.dro,
                               outputs_.imf,    outputs_.vgm};
    if (Status committed = CommitTogether(all, true); !committed.ok()) {
      return Fail(std::move(committed));
    }
    return true;
  }

  Conversion& conversion_;
  const SongFile& file_;
  Song& song_;
  const SongSettings& song_settings_;
  const PreviewSettings& settings_;
  const PreviewOutputs& outputs_;
  PreviewResult result_;

  ListingStyle style_;
  StringSink listing_;
  int ticks_per_second_ = 0;
  ListingReading reading_;
  SongLength length_;
  ListingReading other_reading_;
  RegisterLog log_;
  RecordedWrites recorded_;  // for the register files
  RenderSummary summary_;
  std::unique_ptr<SoundFileWriter> report_sound_;
  bool report_sound_ok_ = false;
};

}  // namespace

PreviewResult RunPreview(Conversion& conversion, const PreviewSong& song,
                         const PreviewSettings& settings,
                         const PreviewOutputs& outputs) {
  return PreviewRun(conversion, song, settings, outputs).Run();
}

}  // namespace cmf2inc
