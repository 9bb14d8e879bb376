// The command line of one pnmhost command, read with getopt_long: options in any place among the
// operands, --opt=value or --opt value, -- before operands that start with a dash.
#ifndef PNMHOST_COMMAND_LINE_H
#define PNMHOST_COMMAND_LINE_H

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pnmhost {

using Arguments = std::vector<std::string>;

struct OptionDescription {
    const char *name;   // the long name, without the dashes
    const char *value;  // what the value stands for in the help, or null for an option without one
    const char *help;   // one line
};

struct CommandDescription {
    const char *name;      // "convert", or "" for pnmhost's own options before the command
    const char *operands;  // "[IN [OUT]]"
    const char *summary;   // one line: what the command does
    std::span<const OptionDescription> options;
    const char *notes;          // lines after the options, or null
    bool optionsFirst = false;  // options end at the first operand (the command's name)
};

struct CommandLine {
    std::vector<std::pair<std::string, std::string>> options;  // name and value, in order given
    Arguments operands;

    bool has(const std::string &name) const;
    // The value of the last occurrence, or null when the option was not given.
    const std::string *value(const std::string &name) const;
};

// Reads args (the words after the command's name). --help and -h print the command's help on
// stdout and leave exitCode 0, or 1 when stdout cannot take it; a usage error prints one line
// on stderr and leaves exitCode 2. Either way there is nothing to return.
std::optional<CommandLine> readCommandLine(const CommandDescription &command, const Arguments &args,
                                           int &exitCode);

// One line on stderr, "pnmhost: <where>: <reason>; try 'pnmhost <where> --help'", and
// kExitUsage. where is the command's name, or empty for pnmhost itself.
int usageError(const std::string &where, const std::string &reason);

// Reads args into a command's options through its check, which says what is wrong with them
// (empty when nothing is). False when the command is done already: its help was printed or a
// usage error was reported, and exitCode says which.
template <typename Options>
bool readOptions(const CommandDescription &command, const Arguments &args,
                 std::string (*check)(const CommandLine &, Options &), Options &options,
                 int &exitCode) {
    const std::optional<CommandLine> line = readCommandLine(command, args, exitCode);
    if (!line) return false;
    if (const std::string wrong = check(*line, options); !wrong.empty()) {
        exitCode = usageError(command.name, wrong);
        return false;
    }
    return true;
}

// The command's help: its usage line, what it does, its options and notes.
std::string helpText(const CommandDescription &command);

}  // namespace pnmhost

#endif
