#pragma once
// velorin-cli's arguments read the way GNU tools read theirs: long options as --name VALUE or
// --name=VALUE, short ones as -x VALUE, -xVALUE or bundled (-j0), options before or after the
// words, "--" ending the options and "-" a word of its own. Each argument keeps the bytes the
// system gave, so that a name that is not UTF-8 can still be looked up.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velorin {

struct CommandOption {
    const char* name = nullptr;   // the long form, without its "--"
    char shortName = 0;           // 0: none
    const char* value = nullptr;  // what the value is called ("LABEL"); nullptr: a flag
};

struct CommandWord {
    QString text;
    QByteArray bytes;
};

struct CommandLineParse {
    QString command;                       // the first word, when commands are looked for
    QList<CommandWord> words;              // the words after it
    QHash<QString, QString> options;       // given options by long name; a flag's value is empty
    QString error;                         // a usage error in one line; empty when none

    bool Has(const char* name) const { return options.contains(QLatin1String(name)); }
    std::optional<QString> Value(const char* name) const;
};

class CommandLine {
public:
    // `global` options hold anywhere on the line; `ForCommand` gives the options of a command
    // once its name has been read (nullptr when there is no such command: the caller says so).
    using CommandOptions = const QList<CommandOption>* (*)(const QString& command);

    CommandLine(QList<CommandOption> global, CommandOptions forCommand);

    // Reads `arguments` (without the program's name). Reading stops early at --help or
    // --version, so that either works whatever else the line holds.
    CommandLineParse Parse(const QList<QByteArray>& arguments) const;

private:
    const CommandOption* Long(const QString& name, const QList<CommandOption>* local) const;
    const CommandOption* Short(char name, const QList<CommandOption>* local) const;

    QList<CommandOption> global_;
    CommandOptions forCommand_;
};

}  // namespace velorin
