#include "tools/pnmhost/cli/command_line.h"

#include <getopt.h>

#include <cstdio>

#include "tools/pnmhost/cli/report.h"

namespace pnmhost {
namespace {

// getopt_long's code for option i, past every character a short option could use.
constexpr int kLongCodeBase = 256;

// Every command has it, and -h for short.
constexpr OptionDescription kHelpOption{"help", nullptr, "print this help and exit (also -h)"};

std::vector<option> longOptionsOf(const CommandDescription &command) {
    std::vector<option> options;
    for (size_t i = 0; i < command.options.size(); ++i) {
        const OptionDescription &entry = command.options[i];
        options.push_back({entry.name, entry.value == nullptr ? no_argument : required_argument,
                           nullptr, kLongCodeBase + static_cast<int>(i)});
    }
    options.push_back({kHelpOption.name, no_argument, nullptr, 'h'});
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The word getopt_long stopped at: it has moved past it, unless it ran off the end.
std::string failingWord(const std::vector<char *> &argv) {
    const auto last = static_cast<size_t>(optind > 0 ? optind - 1 : 0);
    return last < argv.size() - 1 && argv[last] != nullptr ? argv[last] : "";
}

// glibc and mingw-w64 differ in how they report a value given to an option that takes none, so
// that case is told by the word itself.
std::string whyRefused(int code, const std::vector<char *> &argv) {
    const std::string word = failingWord(argv);
    const size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string::npos &&
        (code == ':' || optopt >= kLongCodeBase)) {
        return "option '" + word.substr(0, equals) + "' takes no value";
    }
    if (code == ':') return "option '" + word + "' needs a value";
    if (optopt > 0 && optopt < kLongCodeBase) {
        return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    }
    return "unknown option '" + word + "'";
}

}  // namespace

bool CommandLine::has(const std::string &name) const { return value(name) != nullptr; }

const std::string *CommandLine::value(const std::string &name) const {
    const std::string *found = nullptr;
    for (const auto &[option, value] : options) {
        if (option == name) found = &value;
    }
    return found;
}

std::optional<CommandLine> readCommandLine(const CommandDescription &command, const Arguments &args,
                                           int &exitCode) {
    // getopt_long reorders the words it is given; it gets copies.
    std::vector<std::string> words{"pnmhost"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::vector<option> longOptions = longOptionsOf(command);

    CommandLine line;
    // 0 starts getopt_long afresh, in glibc and in mingw-w64 alike; ":" reports a missing value
    // apart from an unknown option; opterr 0 keeps its own messages out.
    optind = 0;
    opterr = 0;
    const int argc = static_cast<int>(argv.size() - 1);
    for (;;) {
        const int code = getopt_long(argc, argv.data(), command.optionsFirst ? "+:h" : ":h",
                                     longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == 'h') {
            std::fputs(helpText(command).c_str(), stdout);
            // Help that does not reach its reader has failed, as any other output.
            exitCode = checkedStandardOutput(kExitSuccess);
            return std::nullopt;
        }
        if (code < kLongCodeBase) {
            exitCode = usageError(command.name, whyRefused(code, argv));
            return std::nullopt;
        }
        const OptionDescription &entry = command.options[static_cast<size_t>(code - kLongCodeBase)];
        line.options.emplace_back(entry.name, optarg != nullptr ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[static_cast<size_t>(i)]);
    return line;
}

std::string helpText(const CommandDescription &command) {
    std::string text = *command.name == '\0'
                           ? std::string("usage: pnmhost [OPTION...]")
                           : std::string("usage: pnmhost [--module PATH] ") + command.name;
    if (*command.name != '\0' && !command.options.empty()) text += " [OPTION...]";
    text += std::string(" ") + command.operands + "\n" + command.summary + "\n\nOptions:\n";
    auto addOption = [&text](const OptionDescription &entry) {
        std::string left = std::string("--") + entry.name;
        if (entry.value != nullptr) left += std::string("=") + entry.value;
        if (left.size() < 20) left.resize(20, ' ');
        text += "  " + left + "  " + entry.help + "\n";
    };
    for (const OptionDescription &entry : command.options) addOption(entry);
    addOption(kHelpOption);
    if (command.notes != nullptr) text += std::string("\n") + command.notes;
    return text;
}

int usageError(const std::string &where, const std::string &reason) {
    const std::string prefix = where.empty() ? "" : where + ": ";
    const std::string pointer = where.empty() ? "pnmhost --help" : "pnmhost " + where + " --help";
    std::fprintf(stderr, "pnmhost: %s%s; try '%s'\n", prefix.c_str(), reason.c_str(),
                 pointer.c_str());
    return kExitUsage;
}

}  // namespace pnmhost
