// The batch tag edit: chosen fields of the editor into every checked file.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "MessageBoxes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

void TForm1::BtnBatchClick() {
    const bool artist = ChkArtist->isChecked();
    const bool album = ChkAlbum->isChecked();
    const bool year = ChkYear->isChecked();
    const bool comment = ChkComment->isChecked();
    if (!artist && !album && !year && !comment) {
        platform::ShowHint(this, QStringLiteral("请先勾选需要批量修改的信息！"));
        return;
    }
    if (!platform::AskYesNo(
            this, QString::fromStdU16String(core::BatchQuestion(artist, album, year, comment))))
        return;

    const int n = RowCount();
    BatchProgress progress(this, QStringLiteral("批量修改"), n);
    for (int i = 0; i < n; ++i) {
        progress.Step(i);
        QTreeWidgetItem* item = LV->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QString path = item->text(3) + item->text(0);
        const qsizetype dot = item->text(0).lastIndexOf(u'.');
        const bool mp3 = dot >= 0 && item->text(0).mid(dot).toUpper() == QStringLiteral(".MP3");
        auto wide = [](QLineEdit* edit) {
            return std::u16string(core::TrimBlanks(edit->text().toStdU16String()));
        };
        if (mp3) {
            FMp3->ReadFromFile(LocalPath(path));
            if (artist) {
                FMp3->SetArtist(ToTagBytes(EdtArtist->text(), 30));
                item->setText(2, EdtArtist->text());
            }
            if (album) {
                FMp3->SetAlbum(ToTagBytes(EdtAlbum->text(), 30));
                item->setText(4, EdtAlbum->text());
            }
            if (comment)
                FMp3->SetComment(ToTagBytes(EdtComment->text(), 30));
            if (year)
                FMp3->SetYear(ToTagBytes(EdtYear->text(), 4));
            FMp3->SaveToFile(LocalPath(path));
        } else {
            FWma->ReadFromFile(LocalPath(path));
            if (artist) {
                FWma->SetAuthor(wide(EdtArtist));
                item->setText(2, EdtArtist->text());
            }
            if (album) {
                FWma->SetAlbum(wide(EdtAlbum));
                item->setText(4, EdtAlbum->text());
            }
            if (comment)
                FWma->SetDescription(wide(EdtComment));
            if (year)
                FWma->SetYear(wide(EdtYear));
            FWma->SaveToFile(LocalPath(path));
        }
        SetRowImage(item, 1);
    }
}
