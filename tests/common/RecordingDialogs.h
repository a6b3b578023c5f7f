#pragma once
// A Dialogs for tests: shows nothing, records every call in order and answers from scripted
// queues. Without a scripted answer a message box answers OK, or No for a Yes/No question,
// and every other dialog answers "cancelled", so nothing goes ahead by accident.

#include "windows/Dialogs.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace velorin::testing {

// A message box a window showed.
struct Message {
    QString text;
    int style;
    bool operator==(const Message&) const = default;
};

class RecordingDialogs : public Dialogs {
public:
    enum class Kind { Message, SaveFileName, ChooseSource, ChooseCatalogue, AskText, DiscProperties };

    struct Call {
        Kind kind;
        QString text;      // message text, or the prompt of AskText
        int style = 0;     // message style
        QString title;     // Save As and AskText title
        QString filter;    // Save As filter
        QString proposed;  // proposed file name or text; the note shown by DiscProperties; the
                           // catalogue open when ChooseCatalogue was asked
        DiscRecord disc;   // what DiscProperties showed
        QString detail;    // what failed underneath, shown below a message
        QStringList list;  // the list a message box let the user open
    };

    std::vector<Call> calls;

    std::deque<MessageAnswer> messageAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> sourceAnswers;
    std::deque<std::optional<QString>> catalogueAnswers;
    std::deque<std::optional<QString>> textAnswers;
    std::deque<std::optional<QString>> propertiesAnswers;  // the note left, or cancelled

    MessageAnswer MessageBox(const QString& text, MessageStyle style, const QString& detail) override
    {
        calls.push_back({Kind::Message, text, style, {}, {}, {}, {}, detail});
        if (messageAnswers.empty())
            return style == kYesNo || style == kYesNoDefaultNo ? kAnswerNo : kAnswerOk;
        return Next(messageAnswers);
    }

    MessageAnswer MessageBoxWithList(const QString& text, MessageStyle style, const QString& detail,
                                     const QStringList& list) override
    {
        const MessageAnswer answer = MessageBox(text, style, detail);
        calls.back().list = list;
        return answer;
    }

    std::optional<QString> SaveFileName(const QString& title, const QString& filter,
                                        const QString& proposedName) override
    {
        calls.push_back({Kind::SaveFileName, {}, 0, title, filter, proposedName, {}, {}});
        return saveAnswers.empty() ? std::nullopt : Next(saveAnswers);
    }

    std::optional<QString> ChooseSource() override
    {
        calls.push_back({Kind::ChooseSource, {}, 0, {}, {}, {}, {}, {}});
        return sourceAnswers.empty() ? std::nullopt : Next(sourceAnswers);
    }

    std::optional<QString> ChooseCatalogue(const QString& current) override
    {
        calls.push_back({Kind::ChooseCatalogue, {}, 0, {}, {}, current, {}, {}});
        return catalogueAnswers.empty() ? std::nullopt : Next(catalogueAnswers);
    }

    std::optional<QString> AskText(const QString& title, const QString& prompt,
                                   const QString& proposed) override
    {
        calls.push_back({Kind::AskText, prompt, 0, title, {}, proposed, {}, {}});
        return textAnswers.empty() ? std::nullopt : Next(textAnswers);
    }

    std::optional<QString> DiscProperties(const DiscRecord& disc) override
    {
        calls.push_back({Kind::DiscProperties, disc.label, 0, {}, {}, disc.note, disc, {}});
        return propertiesAnswers.empty() ? std::nullopt : Next(propertiesAnswers);
    }

    // The message boxes only, in the order shown.
    std::vector<Call> Messages() const
    {
        std::vector<Call> messages;
        for (const Call& call : calls) {
            if (call.kind == Kind::Message)
                messages.push_back(call);
        }
        return messages;
    }

    // The texts of the message boxes, in the order shown.
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const Call& call : Messages())
            texts << call.text;
        return texts;
    }

    // The same, of the boxes of one style only.
    QStringList MessageTexts(int style) const
    {
        QStringList texts;
        for (const Call& call : Messages()) {
            if (call.style == style)
                texts << call.text;
        }
        return texts;
    }

    void Clear() { calls.clear(); }

private:
    template <typename T>
    static T Next(std::deque<T>& queue)
    {
        T answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
};

}  // namespace velorin::testing

namespace QTest {
template <>
inline char* toString(const velorin::testing::Message& m)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (%2)").arg(m.text).arg(m.style)));
}
}  // namespace QTest
