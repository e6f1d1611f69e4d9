#include "command_line/option_parser.h"

#include <optional>
#include <string>
#include <utility>

#include "common/printable_name.h"

namespace cmf2inc {
namespace {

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

}  // namespace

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
        parsed.mistake = UsageMistake("unknown option " + Quoted(given));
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

    // A group of short options; one that takes a value ends the group.
    for (size_t at = 1; at < word.size(); ++at) {
      const std::string given = {'-', word[at]};
      const OptionDefinition* definition = FindShort(definitions, word[at]);
      if (definition == nullptr) {
        parsed.mistake = UsageMistake("unknown option " + Quoted(given));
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
