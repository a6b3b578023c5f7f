#pragma once
// A Dialogs that records every request and answers from a script, so no test waits on a real
// modal dialog. Like a real modal box it lets pending events run while "shown".

#include "Dialogs.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class RecordingDialogs : public velorin::Dialogs {
public:
    struct Message {
        QString text;
        int style;
    };
    struct SaveRequest {
        QString title;
        QString filter;
        QString proposedName;
    };

    QList<Message> messages;
    QList<SaveRequest> saveRequests;
    // Answers to the message boxes in turn; once used up, a question gets No and others OK.
    QList<int> answers;
    // The Save As answer for a proposed name; cancels when unset.
    std::function<std::optional<QString>(const QString& proposedName)> saveAnswer;

    int MessageBox(const QString& text, int style) override
    {
        messages.append({text, style});
        QCoreApplication::processEvents();
        if (!answers.isEmpty())
            return answers.takeFirst();
        return style == velorin::kYesNo ? velorin::kAnswerNo : velorin::kAnswerOk;
    }

    std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                        const QString& proposedName) override
    {
        saveRequests.append({title, filter, proposedName});
        QCoreApplication::processEvents();
        return saveAnswer ? saveAnswer(proposedName) : std::nullopt;
    }

    std::optional<QString> ChooseSource() override { return std::nullopt; }

    std::optional<QString> AskText(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
};
