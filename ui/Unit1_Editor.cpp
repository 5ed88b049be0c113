// The tag editor: showing a clicked row, saving the editor into its file.

#include "Unit1.h"

#include "Application.h"
#include "EditRules.h"
#include "FileNames.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>

void TForm1::LVClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    QString reason;
    std::optional<EditorTexts> e = ReadEditorTexts(RowPath(row), reason);
    if (!e) {
        // The file is gone or cannot be read: the row says why, the editor stays as it was.
        SetRowImage(LV->topLevelItem(row), 2, reason);
        platform::ShowErrorReport(reason);
        return;
    }
    FCurrentIndex = row; // only once the file was read: a failed read changes nothing
    ShowInEditor(*e);
}

std::string TForm1::ToTagBytes(const QString& text, std::size_t limit) const {
    return FSongFiles->ToTagBytes(text.toStdU16String(), limit);
}

bool TForm1::SaveEditor(const QByteArray& path, QString& reason) {
    const bool mp3 = core::FileKind(path.toStdString()) == ".MP3";
    bool saved = false;
    try {
        if (mp3) {
            FMp3->SetArtist(ToTagBytes(EdtArtist->text(), 30));
            FMp3->SetTitle(ToTagBytes(EdtTitle->text(), 30));
            FMp3->SetAlbum(ToTagBytes(EdtAlbum->text(), 30));
            FMp3->SetYear(ToTagBytes(EdtYear->text(), 4));
            FMp3->SetComment(ToTagBytes(EdtComment->text(), 30));
            FMp3->SetTrack(core::Id3v1Track(EdtTrack->text().toStdU16String()));
            FMp3->SetGenreID(core::Id3v1Genre(ComboGenreID->currentText().toStdU16String()));
            // The ID3v2 tag takes the whole texts; only the trailer has its byte limits.
            auto text = [](const QString& t) {
                return std::u16string(core::TrimBlanks(t.toStdU16String()));
            };
            std::u16string track = text(EdtTrack->text());
            if (core::ParseTrackNumber(track).value_or(0) <= 0 && track.find(u'/') == track.npos)
                track.clear(); // "0" is no track
            const TID3v2::Texts texts = {text(EdtTitle->text()),           text(EdtArtist->text()),
                                         text(EdtAlbum->text()),           text(EdtYear->text()),
                                         text(EdtComment->text()),         track,
                                         text(ComboGenreID->currentText())};
            saved = SaveMp3(path, texts, reason);
        } else {
            // The object writes "WM/Track" back too, and no control holds it: it must be this
            // file's own, not that of whatever file the object read last.
            TIDwma own;
            own.ReadFromFile(LocalPath(path));
            FWma->Track = own.Track; // FWma holds whichever file was last read
            FWma->SetTitle(EdtTitle->text().toStdU16String());
            FWma->SetAuthor(EdtArtist->text().toStdU16String());
            FWma->SetAlbum(EdtAlbum->text().toStdU16String());
            FWma->SetYear(EdtYear->text().toStdU16String());
            FWma->SetGenre(ComboGenreID->currentText().toStdU16String());
            FWma->SetDescription(EdtComment->text().toStdU16String());
            FWma->SetCopyright(EdtCopyright->text().toStdU16String());
            FWma->SetURL(EdtUrl->text().toStdU16String());
            FWma->SetEncodedBy(EdtEncodedBy->text().toStdU16String());
            FWma->SetLyrics(MLyrics->toPlainText().toStdU16String());
            FWma->SetTrackNumber(EdtTrack->text().toStdU16String());
            FWma->SetUserWebURL(EdtUserURL->text().toStdU16String());
            FWma->SetSDKVersion(EdtVersion->text().toStdU16String());
            FWma->SetComposer(EdtComposer->text().toStdU16String());
            saved = FWma->SaveToFile(LocalPath(path));
            reason = saved ? QString() : FailureReason(FWma->LastError, false);
        }
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    }
    return saved;
}

void TForm1::BtnSaveClick() {
    if (!platform::AskYesNo(this, tr("确定要保存更改后的信息吗？")))
        return;
    const QByteArray path = FEditorPath;
    if (path.isEmpty())
        return; // the list was cleared: the editor shows no file
    bool saved = false;
    QString reason;
    // A save is a batch of one: it can be undone like any other.
    const core::TagBatchResult batch =
        core::RunTagBatch(FJournal, tr("保存").toStdString(), {path.toStdString()},
                          [&](std::size_t) { return saved = SaveEditor(path, reason); });
    if (!BatchWent(batch))
        return;
    QTreeWidgetItem* item = LV->topLevelItem(FCurrentIndex);
    if (!saved) {
        // Nothing was written: the row keeps the texts the file still holds.
        if (item)
            SetRowImage(item, 2, reason);
        ReportBatch(0, {DisplayPath(path.mid(path.lastIndexOf('/') + 1)) + tr("：") + reason});
        return;
    }
    // The row and the editor show what the file now holds, read back: trimmed, cut to what
    // the trailer takes, a typed genre as the entry it stored.
    QString unread;
    if (const std::optional<EditorTexts> e = ReadEditorTexts(path, unread)) {
        ShowInEditor(*e, false);
        if (item)
            SetRowTexts(item, &*e);
    }
    if (item)
        SetRowImage(item, 1);
}

bool TForm1::SaveMp3(const QByteArray& path, const TID3v2::Texts& texts, QString& reason) {
    // The ID3v2 tag first: one that cannot be written (a malformed one raises) leaves the whole
    // file as it was, trailer included.
    const core::SongOptions& options = FSongFiles->Options();
    if (!FId3v2->SaveToFile(LocalPath(path), texts, FSongFiles->Decoder(), options.latin1,
                            options.addId3v2)) {
        reason = FailureReason(FId3v2->LastError, true);
        return false;
    }
    if (!FMp3->SaveToFile(LocalPath(path))) {
        reason = FailureReason(FMp3->LastError, true);
        return false;
    }
    return true;
}

void TForm1::MarkByteLimits() {
    const bool mp3 = core::FileKind(FEditorPath.toStdString()) == ".MP3";
    const std::pair<QLineEdit*, std::size_t> fields[] = {
        {EdtTitle, 30}, {EdtArtist, 30}, {EdtAlbum, 30}, {EdtComment, 30}, {EdtYear, 4}};
    for (const auto& [edit, limit] : fields) {
        QString tip;
        if (mp3) {
            const std::string bytes =
                CodePage().Encode(core::TrimBlanks(edit->text().toStdU16String()));
            if (bytes.size() > limit) {
                const QString kept = QString::fromStdU16String(
                    CodePage().Decode(CodePage().CutToLimit(bytes, limit)));
                tip = tr("ID3v1 标签只能保存 %1 个字节：将保存前 %2 个字符")
                          .arg(limit)
                          .arg(kept.toUcs4().size());
            }
        }
        if (edit->property("overLimit").toBool() == !tip.isEmpty())
            continue;
        edit->setProperty("overLimit", !tip.isEmpty());
        edit->setToolTip(tip);
        edit->style()->unpolish(edit); // the style sheet marks it by the property
        edit->style()->polish(edit);
    }
}
