#pragma once
// A Dialogs that records every request and answers from a script, so no test waits on a real
// modal dialog. Like a real modal box it lets pending events run while "shown".

#include "Dialogs.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

class RecordingDialogs : public velorin::Dialogs {
public:
    struct Message {
        QString text;
        int style;
        bool operator==(const Message&) const = default;
    };
    struct Prompt {
        QString title;
        QString prompt;
        QString proposed;
        bool operator==(const Prompt&) const = default;
    };

    QList<Message> messages;
    QList<Prompt> prompts;
    int sourceRequests = 0;
    // The next answers of ChooseSource and AskText; nothing means the user cancelled.
    std::optional<QString> sourceAnswer;
    std::optional<QString> textAnswer;

    int MessageBox(const QString& text, int style) override
    {
        messages.append({text, style});
        QCoreApplication::processEvents();
        return style == velorin::kYesNo ? velorin::kAnswerNo : velorin::kAnswerOk;
    }

    std::optional<QString> SaveFileName(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }

    std::optional<QString> ChooseSource() override
    {
        ++sourceRequests;
        return sourceAnswer;
    }

    std::optional<QString> AskText(const QString& title, const QString& prompt,
                                   const QString& proposed) override
    {
        prompts.append({title, prompt, proposed});
        return textAnswer;
    }
};

namespace QTest {
template <>
inline char* toString(const RecordingDialogs::Message& m)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (%2)").arg(m.text).arg(m.style)));
}
template <>
inline char* toString(const RecordingDialogs::Prompt& p)
{
    return qstrdup(qPrintable(QStringLiteral("%1 / %2 / %3").arg(p.title, p.prompt, p.proposed)));
}
}  // namespace QTest
