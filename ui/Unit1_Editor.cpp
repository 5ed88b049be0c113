// The tag editor: showing a clicked row, saving the editor into its file.

#include "Unit1.h"

#include "EditRules.h"
#include "FileNames.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

void TForm1::LVClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    EditorTexts e = ReadEditorTexts(RowSubItem(row, 2) + RowCaption(row));
    FCurrentIndex = row; // only once the file was read: a failed read changes nothing
    ShowInEditor(e);
}

std::string TForm1::ToTagBytes(const QString& text, std::size_t limit) const {
    const std::u16string wide = text.toStdU16String();
    return FCodePage->CutToLimit(FCodePage->Encode(core::TrimBlanks(wide)), limit);
}

void TForm1::BtnSaveClick() {
    if (!platform::AskYesNo(this, QStringLiteral("确定要保存更改后的信息吗？")))
        return;
    const QString path = EdtPath->text();
    if (core::FileKind(path.toStdString()) == ".MP3") {
        FMp3->SetArtist(ToTagBytes(EdtArtist->text(), 30));
        FMp3->SetTitle(ToTagBytes(EdtTitle->text(), 30));
        FMp3->SetAlbum(ToTagBytes(EdtAlbum->text(), 30));
        FMp3->SetYear(ToTagBytes(EdtYear->text(), 4));
        FMp3->SetComment(ToTagBytes(EdtComment->text(), 30));
        FMp3->SetTrack(core::Id3v1Track(EdtTrack->text().toStdU16String()));
        FMp3->SetGenreID(core::Id3v1Genre(ComboGenreID->currentText().toStdU16String()));
        FMp3->SaveToFile(LocalPath(path));
    } else {
        // The object writes "WM/Track" back too, and no control holds it: it must be this
        // file's own, not that of whatever file the object read last.
        TIDwma own;
        own.ReadFromFile(LocalPath(path));
        FWma->Track = own.Track;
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
        FWma->SaveToFile(LocalPath(path));
    }
    if (QTreeWidgetItem* item = LV->topLevelItem(FCurrentIndex)) {
        item->setText(1, EdtTitle->text());
        item->setText(2, EdtArtist->text());
        item->setText(4, EdtAlbum->text());
        SetRowImage(item, 1);
    }
}
