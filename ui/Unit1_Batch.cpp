// The batch tag edit: chosen fields of the editor into every checked file.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"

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

    auto wide = [](QLineEdit* edit) {
        return std::u16string(core::TrimBlanks(edit->text().toStdU16String()));
    };
    core::EditValues values;
    if (artist)
        values[0] = wide(EdtArtist);
    if (album)
        values[1] = wide(EdtAlbum);
    if (year)
        values[2] = wide(EdtYear);
    if (comment)
        values[3] = wide(EdtComment);
    const core::EditPlan plan = core::PlanEdits(FSongs, ListOrder(), values);
    const QString fieldNames[] = {tr("歌手"), tr("专辑"), tr("年份"), tr("说明")};
    auto fill = [&](PlanPreview& preview, bool) {
        std::vector<PlanPreview::Line> lines;
        lines.reserve(plan.steps.size());
        for (const core::EditStep& step : plan.steps) {
            QStringList changes;
            for (const core::FieldChange& change : step.changes)
                changes << tr("%1：%2 → %3")
                               .arg(fieldNames[static_cast<int>(change.field)],
                                    QString::fromStdU16String(change.from),
                                    QString::fromStdU16String(change.to));
            lines.push_back(
                {ItemOf(step.row)->text(0), changes.join(tr("；")), OutcomeReason(step.outcome)});
        }
        preview.SetPlan(std::move(lines), static_cast<int>(plan.Count(core::Outcome::Change)));
    };
    if (!Preview(question, fill, false))
        return;

    std::vector<core::Journal::TagFile> files;
    std::vector<const core::EditStep*> steps;
    for (const core::EditStep& step : plan.steps) {
        if (step.outcome != core::Outcome::Change)
            continue;
        const std::string& path = FSongs[step.row].path;
        files.push_back(
            {path, core::FileKind(path) == ".MP3" ? core::TagLayout::Mp3 : core::TagLayout::Wma});
        steps.push_back(&step);
    }
    if (!files.empty() && !JournalWritten(FJournal.BeginTags(tr("批量修改").toStdString(), files)))
        return;

    int done = 0;
    QStringList failures;
    std::vector<bool> saves(steps.size(), false);
    {
        BatchProgress progress(this, tr("批量修改"), static_cast<int>(steps.size()));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            progress.Step(static_cast<int>(i));
            const QByteArray path = QByteArray::fromStdString(FSongs[steps[i]->row].path);
            const std::string name(core::FileNameOf(path.toStdString()));
            const std::size_t dot = name.rfind('.');
            const bool mp3 = dot != std::string::npos && core::FileKind(name) == ".MP3" &&
                             name.size() - dot == 4;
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
                            texts[static_cast<std::size_t>(Id3v2Field::Artist)] = *values[0];
                        if (album)
                            texts[static_cast<std::size_t>(Id3v2Field::Album)] = *values[1];
                        if (year)
                            texts[static_cast<std::size_t>(Id3v2Field::Year)] = *values[2];
                        if (comment)
                            texts[static_cast<std::size_t>(Id3v2Field::Comment)] = *values[3];
                        saved = SaveMp3(path, texts, reason);
                    } else {
                        reason = FailureReason(FMp3->LastError, true);
                    }
                } else {
                    if (FWma->ReadFromFile(LocalPath(path))) {
                        if (artist)
                            FWma->SetAuthor(*values[0]);
                        if (album)
                            FWma->SetAlbum(*values[1]);
                        if (year)
                            FWma->SetYear(*values[2]);
                        if (comment)
                            FWma->SetDescription(*values[3]);
                        saved = FWma->SaveToFile(LocalPath(path));
                    }
                    reason = saved ? QString() : FailureReason(FWma->LastError, false);
                }
            } catch (const std::exception& error) {
                reason = QString::fromUtf8(error.what());
            }
            saves[i] = saved;
            done += RowOutcome(ItemOf(steps[i]->row), path, saved, reason, failures);
        }
    }
    if (!files.empty())
        FJournal.Finish(saves);
    for (const core::EditStep& step : plan.steps) {
        if (step.outcome == core::Outcome::Change || step.outcome == core::Outcome::Unchanged)
            continue;
        QTreeWidgetItem* item = ItemOf(step.row);
        const QString reason = OutcomeReason(step.outcome);
        SetRowImage(item, 2, reason);
        failures << item->text(0) + tr("：") + reason;
    }
    ReportBatch(done, failures);
}
