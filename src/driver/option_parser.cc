#include "driver/option_parser.h"

namespace cmf2inc {
namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> specs,
                           std::string_view name) {
  for (const OptionSpec& spec : specs) {
    if (spec.long_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> specs, char name) {
  for (const OptionSpec& spec : specs) {
    if (spec.short_name != '\0' && spec.short_name == name) return &spec;
  }
  return nullptr;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

}  // namespace

ParsedArguments ParseArguments(std::span<char* const> arguments,
                               std::span<const OptionSpec> specs) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
    const std::string_view word = arguments[i];
    if (options_ended || word == "-" || !word.starts_with('-')) {
      parsed.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }

    if (word.starts_with("--")) {
      const size_t equals = word.find('=');
      const std::string_view name = word.substr(2, equals - 2);
      std::string given = "--";
      given.append(name);
      const OptionSpec* spec = FindLong(specs, name);
      if (spec == nullptr) {
        parsed.error = "unknown option " + Quoted(given);
      } else if (!spec->takes_value && equals != std::string_view::npos) {
        parsed.error = "option " + Quoted(given) + " takes no value";
      } else if (!spec->takes_value) {
        parsed.options.push_back({spec->id, given, ""});
      } else if (equals != std::string_view::npos) {
        parsed.options.push_back(
            {spec->id, given, std::string(word.substr(equals + 1))});
      } else if (i + 1 < arguments.size()) {
        parsed.options.push_back({spec->id, given, arguments[++i]});
      } else {
        parsed.error = "option " + Quoted(given) + " needs a value";
      }
      continue;
    }

    // A group of short options; one that takes a value takes the rest of
    // the word, or the next argument.
    for (size_t at = 1; at < word.size(); ++at) {
      const std::string given = {'-', word[at]};
      const OptionSpec* spec = FindShort(specs, word[at]);
      if (spec == nullptr) {
        parsed.error = "unknown option " + Quoted(given);
        break;
      }
      if (!spec->takes_value) {
        parsed.options.push_back({spec->id, given, ""});
        continue;
      }
      if (at + 1 < word.size()) {
        parsed.options.push_back(
            {spec->id, given, std::string(word.substr(at + 1))});
      } else if (i + 1 < arguments.size()) {
        parsed.options.push_back({spec->id, given, arguments[++i]});
      } else {
        parsed.error = "option " + Quoted(given) + " needs a value";
      }
      break;
    }
  }
  return parsed;
}

}  // namespace cmf2inc
