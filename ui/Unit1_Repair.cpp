// "修复乱码": Chinese texts that players show garbled, written again as Unicode.

#include "Unit1.h"

#include "BatchProgress.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"

#include <QTreeWidget>

namespace {

// Whether a trailer text is code-page text that holds Chinese (or other CJK) characters: such
// a text shows right only where the player happens to use the same code page.
bool CodePageText(const std::string& bytes, const core::CodePage& codePage) {
    const std::string_view text(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
    if (core::IsValidUtf8(text) && std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        }))
        return false;
    const std::optional<std::u16string> decoded = codePage.DecodeStrict(text);
    return decoded && HasCjk(*decoded);
}

} // namespace

void TForm1::NRepairClick() {
    struct Repair {
        int row;
        QByteArray path;
        TID3v2::Texts texts; // for a new ID3v2 tag; none to repair the frames of the one there
    };
    std::vector<Repair> repairs;
    for (int i = 0; i < RowCount(); ++i) {
        const QByteArray path = RowPath(i);
        if (!RowChecked(i) || core::FileKind(path.toStdString()) != ".MP3")
            continue;
        try {
            if (!FMp3->ReadFromFile(LocalPath(path)) ||
                !FId3v2->ReadFromFile(LocalPath(path), Decoder(), FLatin1Frames))
                continue;
        } catch (const std::exception&) {
            continue; // a file that cannot be read is not repaired either
        }
        if (FId3v2->NeedsRepair) {
            repairs.push_back({i, path, {}});
            continue;
        }
        const std::string* v1[] = {&FMp3->Title, &FMp3->Artist, &FMp3->Album, &FMp3->Year,
                                   &FMp3->Comment};
        if (FId3v2->HasTag || !FMp3->HasTag ||
            std::none_of(std::begin(v1), std::end(v1),
                         [this](const std::string* t) { return CodePageText(*t, *FCodePage); }))
            continue;
        // Only a trailer in the code page: the same texts go into a new ID3v2.3 tag as Unicode.
        TID3v2::Texts texts;
        for (std::size_t f = 0; f < 5; ++f) {
            const QString text = FromTagBytes(*v1[f]);
            if (!text.isEmpty())
                texts[f] = text.toStdU16String();
        }
        if (FMp3->Track != 0)
            texts[static_cast<std::size_t>(Id3v2Field::Track)] =
                QString::number(FMp3->Track).toStdU16String();
        if (FMp3->GenreID < GenreNames.size())
            texts[static_cast<std::size_t>(Id3v2Field::Genre)] =
                QString::fromLatin1(GenreNames[FMp3->GenreID].data(),
                                    static_cast<qsizetype>(GenreNames[FMp3->GenreID].size()))
                    .toStdU16String();
        repairs.push_back({i, path, texts});
    }
    if (repairs.empty()) {
        platform::ShowHint(this, tr("选中的文件没有需要修复的乱码。"));
        return;
    }
    auto fill = [&](PlanPreview& preview, bool) {
        std::vector<PlanPreview::Line> lines;
        for (const Repair& r : repairs)
            lines.push_back({RowCaption(r.row),
                             r.texts[0] || r.texts[1] || r.texts[2] || r.texts[3] || r.texts[4]
                                 ? tr("加上 ID3v2.3 标签，文字存为 Unicode")
                                 : tr("ID3v2 标签里的乱码文字改存为 Unicode"),
                             {}});
        const int n = static_cast<int>(lines.size());
        preview.SetPlan(std::move(lines), n);
    };
    if (!Preview(tr("确定要修复 %1 个文件的乱码吗？").arg(repairs.size()), fill, false))
        return;
    std::vector<core::Journal::TagFile> files;
    for (const Repair& r : repairs)
        files.push_back({r.path.toStdString(), core::TagLayout::Mp3});
    if (!JournalWritten(FJournal.BeginTags(tr("修复乱码").toStdString(), files)))
        return;

    std::vector<bool> saves;
    int done = 0;
    QStringList failures;
    BatchProgress progress(this, tr("修复乱码"), static_cast<int>(repairs.size()));
    for (std::size_t k = 0; k < repairs.size(); ++k) {
        progress.Step(static_cast<int>(k));
        const Repair& r = repairs[k];
        QTreeWidgetItem* item = LV->topLevelItem(r.row);
        QString reason;
        bool saved = false;
        try {
            saved = FId3v2->SaveToFile(LocalPath(r.path), r.texts, Decoder(), FLatin1Frames, true);
            if (!saved)
                reason = FailureReason(FId3v2->LastError, true);
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        saves.push_back(saved);
        done += RowOutcome(item, r.path, saved, reason, failures);
    }
    FJournal.Finish(saves);
    ReportBatch(done, failures);
}
