#include "command_line/option_parser.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/printable_name.h"

namespace cmf2inc {
namespace {

// Only the full name matches, so --syn does not find --syntax.
const OptionDefinition* FindLong(std::span<const OptionDefinition> definitions,
                                 std::string_view name) {
  for (const OptionDefinition& definition : definitions) {
    if (definition.long_name == name) return &definition;
  }
  return nullptr;
}

const OptionDefinition* FindShort(std::span<const OptionDefinition> definitions,
                                  char name) {
  for (const OptionDefinition& definition : definitions) {
    if (definition.short_name != '\0' && definition.short_name == name)
      return &definition;
  }
  return nullptr;
}

std::vector<std::string_view> LongNames(
    std::span<const OptionDefinition> definitions) {
  std::vector<std::string_view> names;
  for (const OptionDefinition& definition : definitions) {
    names.push_back(definition.long_name);
  }
  return names;
}

// "--fit" of "fit", built by appending: GCC 12 sees a false overlap in
// "--" + string.
std::string WithDashes(std::string_view dashes, std::string_view name) {
  std::string option(dashes);
  option += name;
  return option;
}

// "; did you mean --fit?", "; did you mean --fit or --fix?", or nothing.
std::string DidYouMean(const std::vector<std::string>& options) {
  return options.empty() ? "" : "; did you mean " + OneOf(options) + "?";
}

std::vector<std::string> LongOptions(
    const std::vector<std::string_view>& names) {
  std::vector<std::string> options;
  for (std::string_view name : names) {
    options.push_back(WithDashes("--", name));
  }
  return options;
}

// An unknown long option, with the options it may be a slip of.
Status UnknownLongOption(std::span<const OptionDefinition> definitions,
                         std::string_view name) {
  return UsageMistake(
      "unknown option " + Quoted(WithDashes("--", name)) +
      DidYouMean(LongOptions(NearNames(LongNames(definitions), name))));
}

// An unknown letter of a group `-word`: the word may be a long option
// given with one dash (`-fit`), or the letter one of the other case (`-S`).
Status UnknownShortOption(std::span<const OptionDefinition> definitions,
                          std::string_view word, char letter) {
  const std::string_view long_name = word.substr(1, word.find('=') - 1);
  std::vector<std::string> options;
  if (long_name.size() > 1) {
    options = LongOptions(NearNames(LongNames(definitions), long_name));
  }
  const char other = std::islower(static_cast<unsigned char>(letter))
                         ? static_cast<char>(std::toupper(letter))
                         : static_cast<char>(std::tolower(letter));
  if (options.empty() && other != letter &&
      FindShort(definitions, other) != nullptr) {
    options.push_back({'-', other});
  }
  return UsageMistake("unknown option " + Quoted(std::string{'-', letter}) +
                      DidYouMean(options));
}

}  // namespace

std::vector<std::string_view> NearNames(std::span<const std::string_view> names,
                                        std::string_view given) {
  const auto at_distance = [&](int distance) {
    std::vector<std::string_view> near;
    if (distance >= static_cast<int>(given.size())) return near;
    for (std::string_view name : names) {
      if (EditDistance(given, name) == distance) near.push_back(name);
    }
    return near;
  };
  if (std::vector<std::string_view> near = at_distance(1); !near.empty()) {
    return near;
  }
  std::vector<std::string_view> begun;
  for (std::string_view name : names) {
    if (given.size() > 1 && name.starts_with(given)) begun.push_back(name);
  }
  return begun.empty() ? at_distance(2) : begun;
}

std::string OneOf(std::span<const std::string> texts) {
  std::string text;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += i + 1 == texts.size() ? " or " : ", ";
    text += texts[i];
  }
  return text;
}

int EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: the one before the last, the last, this one.
  std::vector<int> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  std::iota(last.begin(), last.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

Status UsageMistake(std::string text) {
  return Status::Failure(kExitUsage, std::move(text));
}

std::string Quoted(std::string_view text) {
  // Built by appending: GCC 12 sees a false overlap in "'" + string.
  std::string quoted = "'";
  quoted += PrintableName(text);
  quoted += '\'';
  return quoted;
}

ParsedArguments ParseArguments(std::span<char* const> arguments,
                               std::span<const OptionDefinition> definitions) {
  ParsedArguments parsed;
  size_t next = 0;
  // An option's value: the rest of its word when there is one, or else the
  // next argument. An empty one is a mistake of every option, told as such
  // (a makefile's unset variable, `--bank=$(BANK)`), never read as a name.
  const auto add_with_value = [&](const OptionDefinition& definition,
                                  const std::string& given,
                                  std::optional<std::string_view> attached) {
    if (!attached && next < arguments.size()) attached = arguments[next++];
    if (!attached) {
      parsed.mistake =
          UsageMistake("option " + Quoted(given) + " needs a value");
    } else if (attached->empty()) {
      parsed.mistake =
          UsageMistake("option " + Quoted(given) + " has an empty value");
    } else {
      parsed.options.push_back({definition.id, given, std::string(*attached)});
    }
  };

  bool options_ended = false;
  while (next < arguments.size() && parsed.mistake.ok()) {
    const std::string_view word = arguments[next++];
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
      std::optional<std::string_view> attached;
      if (equals != std::string_view::npos) attached = word.substr(equals + 1);
      const OptionDefinition* definition = FindLong(definitions, name);
      if (definition == nullptr) {
        parsed.mistake = UnknownLongOption(definitions, name);
      } else if (definition->takes_value) {
        add_with_value(*definition, given, attached);
      } else if (attached) {
        parsed.mistake =
            UsageMistake("option " + Quoted(given) + " takes no value");
      } else {
        parsed.options.push_back({definition->id, given, ""});
      }
      continue;
    }

    // A long option's name after one dash (`-strict`, `-prefix=X`) is a
    // slip, not a group that would read `-p refix=X`.
    const std::string_view one_dash = word.substr(0, word.find('='));
    if (FindLong(definitions, one_dash.substr(1)) != nullptr) {
      parsed.mistake = UsageMistake("unknown option " + Quoted(one_dash) +
                                    DidYouMean({WithDashes("-", one_dash)}));
      continue;
    }
    // A group of short options; one that takes a value ends the group.
    for (size_t at = 1; at < word.size(); ++at) {
      const std::string given = {'-', word[at]};
      const OptionDefinition* definition = FindShort(definitions, word[at]);
      if (definition == nullptr) {
        parsed.mistake = UnknownShortOption(definitions, word, word[at]);
        break;
      }
      if (definition->takes_value) {
        add_with_value(*definition, given,
                       at + 1 < word.size() ? std::optional(word.substr(at + 1))
                                            : std::nullopt);
        break;
      }
      parsed.options.push_back({definition->id, given, ""});
    }
  }
  return parsed;
}

}  // namespace cmf2inc
