/*
 * Splits a raw argument list into a command name, its words and its options, checking each option
 * against two tables: the tool's global options and, once the command word has been read, that
 * command's own. Parse walks the arguments once and calls Long or Short for each option. Each of
 * those looks in the global table first, so a global name shadows a command option of the same
 * name. The forCommand_ callback is called once, with the first word. Its result selects the local
 * table for every later option. Parsing stops at the first error, or as soon as help or version is
 * stored.
 */
#include "CommandLine.h"

#include <utility>

namespace velorin {

// nullopt only when the option was never given. A flag that was given yields an empty string, so
// Has, not this, tells a flag's presence.
std::optional<QString> CommandLineParse::Value(const char* name) const
{
    const auto found = options.constFind(QLatin1String(name));
    if (found == options.constEnd())
        return std::nullopt;
    return *found;
}

CommandLine::CommandLine(QList<CommandOption> global, CommandOptions forCommand)
    : global_(std::move(global)), forCommand_(forCommand)
{
}

const CommandOption* CommandLine::Long(const QString& name, const QList<CommandOption>* local) const
{
    // The global table comes first. Before the command is read, local is nullptr and is skipped,
    // so only global options are known there.
    for (const QList<CommandOption>* table : {&global_, local}) {
        if (table == nullptr)
            continue;
        for (const CommandOption& option : *table) {
            if (name == QLatin1String(option.name))
                return &option;
        }
    }
    return nullptr;
}

const CommandOption* CommandLine::Short(char name, const QList<CommandOption>* local) const
{
    for (const QList<CommandOption>* table : {&global_, local}) {
        if (table == nullptr)
            continue;
        for (const CommandOption& option : *table) {
            // The non-zero test keeps options without a short form (shortName 0) from matching.
            if (option.shortName != 0 && option.shortName == name)
                return &option;
        }
    }
    return nullptr;
}

CommandLineParse CommandLine::Parse(const QList<QByteArray>& arguments) const
{
    CommandLineParse parse;
    const QList<CommandOption>* local = nullptr;
    bool commandRead = false;
    bool ended = false;
    // Before the command only the tool's own options exist, so an option there that is not one
    // of them is unknown; after it, it is unexpected for that command.
    const auto stray = [&](const QString& option) {
        // For example, "-x" before any command gives "unknown option: -x", and after "ls" gives
        // "unexpected argument: -x".
        return (commandRead ? QStringLiteral("unexpected argument: %1") : QStringLiteral("unknown option: %1")).arg(option);
    };
    // Stores an option; true when reading must stop (help or version asked for, or an error).
    const auto store = [&](const CommandOption& option, const QString& value) {
        // The QHash keeps one value per long name, so a repeated option keeps the last value
        // given: "--db a --db b" leaves "b".
        parse.options.insert(QLatin1String(option.name), value);
        const QLatin1String name(option.name);
        return name == QLatin1String("help") || name == QLatin1String("version");
    };
    const auto needs = [](const CommandOption& option) {
        return QStringLiteral("--%1 needs a %2").arg(QLatin1String(option.name), QLatin1String(option.value));
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& bytes = arguments[i];
        const QString text = QString::fromLocal8Bit(bytes);
        // Only the first "--" ends the options; a second one falls through as an ordinary word.
        if (!ended && text == QLatin1String("--")) {
            ended = true;
            continue;
        }
        // After "--" every argument is a word, and so is a lone "-", which commands such as rm and
        // info read as standard input.
        if (ended || !text.startsWith(QLatin1Char('-')) || text == QLatin1String("-")) {
            if (!commandRead && forCommand_ != nullptr) {
                commandRead = true;
                parse.command = text;
                local = forCommand_(text);
                // An unknown command stops the parse with no error set; the caller sees the name
                // and finds no command for it.
                if (local == nullptr)
                    return parse;
                continue;
            }
            parse.words.append({text, bytes});
            continue;
        }
        if (text.startsWith(QLatin1String("--"))) {
            const qsizetype equals = text.indexOf(QLatin1Char('='));
            // For "--db=x.db", equals is 4, so the name is mid(2, 2) = "db" and the value is
            // "x.db"; without '=', the rest after "--" is the name.
            const QString name = text.mid(2, equals < 0 ? -1 : equals - 2);
            const CommandOption* option = Long(name, local);
            if (option == nullptr) {
                parse.error = stray(equals < 0 ? text : text.left(equals));
                return parse;
            }
            QString value;
            // A flag written with a value ("--json=1") is refused rather than having its value
            // silently dropped.
            if (option->value == nullptr && equals >= 0) {
                parse.error = QStringLiteral("--%1 takes no value").arg(name);
                return parse;
            }
            if (option->value != nullptr) {
                if (equals >= 0) {
                    value = text.mid(equals + 1);
                } else if (i + 1 < arguments.size()) {
                    // The next argument is taken as the value whatever it looks like, so "--label
                    // -x" gives the label "-x".
                    value = QString::fromLocal8Bit(arguments[++i]);
                } else {
                    parse.error = needs(*option);
                    return parse;
                }
            }
            if (store(*option, value))
                return parse;
            continue;
        }
        // One or more short options; the first that takes a value takes the rest of the
        // argument, or the next argument when nothing is left.
        for (qsizetype j = 1; j < text.size(); ++j) {
            const QChar letter = text[j];
            // Short names are single ASCII chars, so any non-ASCII letter cannot match and is
            // reported as stray.
            const CommandOption* option = letter.unicode() < 0x80 ? Short(char(letter.unicode()), local) : nullptr;
            if (option == nullptr) {
                parse.error = stray(QLatin1Char('-') + letter);
                return parse;
            }
            QString value;
            if (option->value != nullptr) {
                if (j + 1 < text.size()) {
                    // For "-lDATA", j is 1 and the value is mid(2) = "DATA"; the letters after the
                    // first valued option are never read as options.
                    value = text.mid(j + 1);
                } else if (i + 1 < arguments.size()) {
                    value = QString::fromLocal8Bit(arguments[++i]);
                } else {
                    parse.error = needs(*option);
                    return parse;
                }
                if (store(*option, value))
                    return parse;
                break;
            }
            // A flag stores an empty value and the loop goes on to the next letter, so "-j0"
            // stores both json and null.
            if (store(*option, value))
                return parse;
        }
    }
    return parse;
}

}  // namespace velorin
