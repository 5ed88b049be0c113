// Every reason a user can meet, in the words of each face: the window in Chinese and English,
// the command line in English. A code without words, words that are another code's, or a
// window text without its English would show the user nothing or the wrong thing.

#include "CliReasons.h"
#include "Reasons.h"
#include "SongFormat.h"
#include "Translations.h"

#include <QSet>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace {

using songtidy::tags::Reason;
using songtidy::tags::Why;

// A reason of each code, with what its words name.
Reason Sample(std::size_t code) {
    Reason reason(static_cast<Why>(code));
    reason.error = reason.why == Why::System ? ENOENT : 0;
    reason.format = songtidy::tags::Format::Mp3;
    reason.actual = songtidy::tags::Format::Flac;
    reason.field = songtidy::tags::Field::Comment;
    reason.limit = 255;
    return reason;
}

bool HasHan(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

class TestReasons : public QObject {
    Q_OBJECT

private slots:
    void everyCodeHasItsOwnWordsInEveryFace() {
        std::vector<Reason> reasons;
        for (std::size_t code = 1; code < songtidy::tags::kWhyCount; ++code) {
            reasons.push_back(Sample(code));
            if (reasons.back().why == Why::TooLong) {
                reasons.push_back(reasons.back());
                reasons.back().bytes = true;
            }
        }
        QSet<QString> chinese, english;
        std::set<std::string> commandLine;
        platform::UseLanguage(QStringLiteral("zh"));
        for (const Reason& reason : reasons) {
            const QString text = ReasonText(reason);
            QVERIFY2(reason.why == Why::System ? !text.isEmpty() : HasHan(text),
                     qPrintable(QString::number(int(reason.why))));
            chinese.insert(text);
        }
        platform::UseLanguage(QStringLiteral("en"));
        for (const Reason& reason : reasons) {
            const QString text = ReasonText(reason);
            QVERIFY2(!text.isEmpty() && !HasHan(text), qPrintable(text));
            english.insert(text);
            const std::string line = cli::ReasonText(reason);
            QVERIFY2(!line.empty() && !HasHan(QString::fromStdString(line)), line.c_str());
            commandLine.insert(line);
        }
        platform::UseLanguage(QStringLiteral("zh"));
        QCOMPARE(chinese.size(), qsizetype(reasons.size()));
        QCOMPARE(english.size(), qsizetype(reasons.size()));
        QCOMPARE(commandLine.size(), reasons.size());
        // No code, no words.
        QVERIFY(ReasonText(Reason()).isEmpty());
        QVERIFY(cli::ReasonText(Reason()).empty());
    }

    // What the words name is said: the formats, the field and its limit, the system's error.
    void wordsNameWhatTheReasonCarries() {
        platform::UseLanguage(QStringLiteral("en"));
        Reason other = Sample(std::size_t(Why::OtherFormat));
        QVERIFY(ReasonText(other).contains(QLatin1String("FLAC")));
        QVERIFY(ReasonText(other).contains(QLatin1String("MP3")));
        const Reason tooLong = Sample(std::size_t(Why::TooLong));
        QVERIFY(ReasonText(tooLong).contains(QLatin1String("255")));
        QVERIFY(ReasonText(tooLong).contains(QStringLiteral("“Note”")));
        QVERIFY(cli::ReasonText(tooLong).find("comment holds at most 255 characters") !=
                std::string::npos);
        QCOMPARE(cli::ReasonText(Sample(std::size_t(Why::System))),
                 std::string(std::strerror(ENOENT)));
        platform::UseLanguage(QStringLiteral("zh"));
        QCOMPARE(ReasonText(other), QStringLiteral("其实是 FLAC 文件，不是文件名所说的 MP3 文件"));
    }
};

QTEST_MAIN(TestReasons)
#include "test_reasons.moc"
