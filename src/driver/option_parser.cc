/*
 * Splits a command line into options and operands according to a table of option specs. It goes
 * through the words once from left to right, and an option that needs a value may take the
 * following word too, so both share one position. Options are recorded by id in the order given,
 * repeats included. The first mistake sets the error text and ends the parse, so callers should
 * look at the error before using the rest.
 */
#include "driver/option_parser.h"

#include <optional>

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
    // A spec whose short name is the null character has no short form and must not match.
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
  size_t next = 0;
  // An option's value: the rest of its word when there is one, or else the
  // next argument.
  const auto add_with_value = [&](const OptionSpec& spec,
                                  const std::string& given,
                                  std::optional<std::string_view> attached) {
    // An attached value counts even when it is empty: "--name=" gives an empty value and does not
    // take the next word.
    if (attached) {
      parsed.options.push_back({spec.id, given, std::string(*attached)});
    } else if (next < arguments.size()) {
      // Advancing the shared position uses the word up, so it is taken as the value even if it
      // begins with a dash.
      parsed.options.push_back({spec.id, given, arguments[next++]});
    } else {
      parsed.error = "option " + Quoted(given) + " needs a value";
    }
  };

  bool options_ended = false;
  while (next < arguments.size() && parsed.error.empty()) {
    const std::string_view word = arguments[next++];
    // A lone "-" is an operand, as is every word after "--", whatever it begins with.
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
      // For "--fit=1" the sign is at 5, so 3 characters from position 2 give "fit". Without a sign
      // the count is huge and substr stops at the end of the word.
      const std::string_view name = word.substr(2, equals - 2);
      std::string given = "--";
      given.append(name);
      std::optional<std::string_view> attached;
      if (equals != std::string_view::npos) attached = word.substr(equals + 1);
      const OptionSpec* spec = FindLong(specs, name);
      if (spec == nullptr) {
        parsed.error = "unknown option " + Quoted(given);
      } else if (spec->takes_value) {
        add_with_value(*spec, given, attached);
      } else if (attached) {
        // Without this case, a value given to a plain option would be dropped silently.
        parsed.error = "option " + Quoted(given) + " takes no value";
      } else {
        parsed.options.push_back({spec->id, given, ""});
      }
      continue;
    }

    // A group of short options; one that takes a value ends the group.
    for (size_t at = 1; at < word.size(); ++at) {
      const std::string given = {'-', word[at]};
      const OptionSpec* spec = FindShort(specs, word[at]);
      if (spec == nullptr) {
        parsed.error = "unknown option " + Quoted(given);
        break;
      }
      if (spec->takes_value) {
        add_with_value(*spec, given,
                       at + 1 < word.size()
                           ? std::optional(word.substr(at + 1))
                           : std::nullopt);
        // The rest of the word has been used as the value, or there was none; going on would read
        // its letters as options.
        break;
      }
      parsed.options.push_back({spec->id, given, ""});
    }
  }
  return parsed;
}

}  // namespace cmf2inc
