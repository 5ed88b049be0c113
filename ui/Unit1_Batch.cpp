// The batch tag edit: chosen fields of the editor into every checked file.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "FileNames.h"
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
        platform::ShowHint(this, tr("请先勾选需要批量修改的信息！"));
        return;
    }
    // The chosen fields' words in the order artist, album, year, comment, then a carriage return.
    QString question = tr("确定要用当前歌曲的");
    if (artist)
        question += tr("［歌手］");
    if (album)
        question += tr("［专辑］");
    if (year)
        question += tr("［年份］");
    if (comment)
        question += tr("［说明］");
    question += u'\r' + tr("信息批量修改选中文件的相关信息吗？");
    if (!platform::AskYesNo(this, question))
        return;

    auto wide = [](QLineEdit* edit) {
        return std::u16string(core::TrimBlanks(edit->text().toStdU16String()));
    };
    const int n = RowCount();
    int done = 0;
    QStringList failures;
    BatchProgress progress(this, tr("批量修改"), n);
    for (int i = 0; i < n; ++i) {
        progress.Step(i);
        QTreeWidgetItem* item = LV->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QByteArray path = RowPath(i);
        const std::string name(core::FileNameOf(path.toStdString()));
        const std::size_t dot = name.rfind('.');
        const bool mp3 =
            dot != std::string::npos && core::FileKind(name) == ".MP3" && name.size() - dot == 4;
        bool saved = false;
        QString reason;
        try {
            if (mp3) {
                if (FMp3->ReadFromFile(LocalPath(path))) {
                    if (artist)
                        FMp3->SetArtist(ToTagBytes(EdtArtist->text(), 30));
                    if (album)
                        FMp3->SetAlbum(ToTagBytes(EdtAlbum->text(), 30));
                    if (comment)
                        FMp3->SetComment(ToTagBytes(EdtComment->text(), 30));
                    if (year)
                        FMp3->SetYear(ToTagBytes(EdtYear->text(), 4));
                    TID3v2::Texts texts;
                    if (artist)
                        texts[static_cast<std::size_t>(Id3v2Field::Artist)] = wide(EdtArtist);
                    if (album)
                        texts[static_cast<std::size_t>(Id3v2Field::Album)] = wide(EdtAlbum);
                    if (comment)
                        texts[static_cast<std::size_t>(Id3v2Field::Comment)] = wide(EdtComment);
                    if (year)
                        texts[static_cast<std::size_t>(Id3v2Field::Year)] = wide(EdtYear);
                    saved = SaveMp3(path, texts, reason);
                } else {
                    reason = FailureReason(FMp3->LastError, true);
                }
            } else {
                if (FWma->ReadFromFile(LocalPath(path))) {
                    if (artist)
                        FWma->SetAuthor(wide(EdtArtist));
                    if (album)
                        FWma->SetAlbum(wide(EdtAlbum));
                    if (comment)
                        FWma->SetDescription(wide(EdtComment));
                    if (year)
                        FWma->SetYear(wide(EdtYear));
                    saved = FWma->SaveToFile(LocalPath(path));
                }
                reason = saved ? QString() : FailureReason(FWma->LastError, false);
            }
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        done += RowOutcome(item, path, saved, reason, failures);
    }
    ReportBatch(done, failures);
}
