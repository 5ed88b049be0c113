// The tag editor: showing a clicked row, saving the editor into its file.

#include "Unit1.h"

#include "Application.h"
#include "EditRules.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "Reasons.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeView>

#include "SongListModel.h"

void TForm1::LVClick() {
    // The row the user acted on last: the current one, while it is selected; else the first
    // selected row.
    const QModelIndex current = LV->currentIndex();
    const int row = current.isValid() && LV->selectionModel()->isRowSelected(current.row())
                        ? current.row()
                        : SelectedRow();
    if (row < 0)
        return;
    const core::SongList::Id id = IdAt(row);
    if (FEditorId == id && EditorChanged())
        return; // back on the row being edited: what was typed stays
    if (FEditorId != id && !LeaveEditor()) {
        // Stays on the row being edited, highlighted again.
        const QSignalBlocker quiet(LV->selectionModel());
        LV->setCurrentIndex(FModel->index(RowOfId(*FEditorId), 0)); // selects that row alone
        LV->viewport()->update();
        return;
    }
    core::Reason reason;
    std::optional<EditorTexts> e = ReadEditorTexts(RowPath(row), reason);
    if (!e) {
        // The file is gone or cannot be read: the row says why (its cross and tooltip), and so
        // does the editor's tag line, naming the file; moving through the list opens no box.
        SetRowImage(id, 2, reason);
        LTagKinds->setText(RowCaption(row) + tr("：") + ReasonText(reason));
        return;
    }
    FCurrentIndex = row; // only once the file was read: a failed read changes nothing
    ShowInEditor(*e, id);
}

QStringList TForm1::EditorSnapshot() const {
    QStringList texts;
    for (QWidget* control : FieldControls()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(control))
            texts << line->text();
        else if (const auto* combo = qobject_cast<const QComboBox*>(control))
            texts << combo->currentText();
        else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control))
            texts << plain->toPlainText();
    }
    return texts;
}

bool TForm1::EditorChanged() const {
    return FEditorId && EditorSnapshot() != FEditorShown;
}

QByteArray TForm1::EditorPath() const {
    return FEditorId ? QByteArray::fromStdString(FSongs[*FEditorId].path) : QByteArray();
}

bool TForm1::LeaveEditor() {
    if (!EditorChanged())
        return true;
    const QByteArray path = EditorPath();
    switch (platform::AskSaveDiscardCancel(
        this, tr("“%1”的修改还没有保存。").arg(DisplayPath(path.mid(path.lastIndexOf('/') + 1))))) {
    case platform::SaveChoice::Save:
        return SaveEditorToFile();
    case platform::SaveChoice::Discard:
        FEditorShown = EditorSnapshot(); // left as they are until the next row shows
        return true;
    case platform::SaveChoice::Cancel:
        break;
    }
    return false;
}

std::array<QWidget*, songtidy::tags::kFieldCount> TForm1::FieldControls() const {
    using songtidy::tags::Field;
    const std::pair<Field, QWidget*> table[] = {{Field::Artist, EdtArtist},
                                                {Field::Album, EdtAlbum},
                                                {Field::Year, EdtYear},
                                                {Field::Comment, EdtComment},
                                                {Field::Title, EdtTitle},
                                                {Field::Track, EdtTrack},
                                                {Field::Genre, ComboGenreID},
                                                {Field::Composer, EdtComposer},
                                                {Field::Copyright, EdtCopyright},
                                                {Field::Url, EdtUrl},
                                                {Field::EncodedBy, EdtEncodedBy},
                                                {Field::Lyrics, MLyrics},
                                                {Field::UserUrl, EdtUserURL},
                                                {Field::Version, EdtVersion},
                                                {Field::AlbumArtist, EdtAlbumArtist},
                                                {Field::Disc, EdtDisc}};
    std::array<QWidget*, songtidy::tags::kFieldCount> controls{};
    for (const auto& [field, control] : table)
        controls[songtidy::tags::Index(field)] = control;
    return controls;
}

std::optional<core::SongSave> TForm1::PrepareEditorSave(const QByteArray& path,
                                                        core::Reason& error) {
    // The same save as the batch edit's: only the fields whose text changed reach the file, and
    // only those the file's format holds.
    const QStringList texts = EditorSnapshot(); // in the order of the fields
    core::EditValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = texts[static_cast<qsizetype>(i)].toStdU16String();
    return FSongFiles->PrepareWrite(path.toStdString(), values, error);
}

void TForm1::BtnSaveClick() {
    const QByteArray path = EditorPath();
    if (path.isEmpty())
        return; // the list was cleared: the editor shows no file
    // The question names the file the editor's texts go to: the highlighted row may be another.
    if (!platform::AskYesNo(
            this, tr("保存对“%1”的修改吗？").arg(DisplayPath(path.mid(path.lastIndexOf('/') + 1)))))
        return;
    SaveEditorToFile();
}

bool TForm1::SaveEditorToFile() {
    const QByteArray path = EditorPath();
    if (path.isEmpty())
        return false;
    const core::SongList::Id id = *FEditorId;
    bool saved = false;
    core::Reason reason;
    // A save is a batch of one: it can be undone like any other.
    const core::TagBatchResult batch = core::RunTagBatch(
        FJournal, core::batch_title::kSave, {path.toStdString()},
        [&](std::size_t, core::Reason& error) { return PrepareEditorSave(path, error); },
        [&](std::size_t, bool ok, const core::Reason& error) {
            saved = ok;
            reason = ok ? core::Reason() : error;
        });
    if (!BatchWent(batch))
        return false;
    if (!saved) {
        // Nothing was written: the row keeps the texts the file still holds.
        SetRowImage(id, 2, reason);
        ReportBatch(
            0, {DisplayPath(path.mid(path.lastIndexOf('/') + 1)) + tr("：") + ReasonText(reason)});
        return false;
    }
    // The row and the editor show what the file now holds, read back: trimmed, cut to what
    // the trailer takes, a typed genre as the entry it stored.
    core::Reason unread;
    if (const std::optional<EditorTexts> e = ReadEditorTexts(path, unread)) {
        ShowInEditor(*e, id, false);
        SetRowTexts(id, &e->song);
    }
    SetRowImage(id, 1);
    return true;
}

void TForm1::MarkByteLimits() {
    const songtidy::tags::Format format = songtidy::tags::FormatOfName(EditorPath().toStdString());
    const std::array<QWidget*, songtidy::tags::kFieldCount> controls = FieldControls();
    for (std::size_t f = 0; f < controls.size(); ++f) {
        auto* edit = qobject_cast<QLineEdit*>(controls[f]);
        if (edit == nullptr)
            continue;
        QString tip;
        if (const std::size_t limit = FSongFiles->ByteLimit(format, songtidy::tags::FieldAt(f))) {
            const std::u16string text = edit->text().toStdU16String();
            std::size_t kept = 0;
            if (FSongFiles->ToTagBytes(text, limit, core::TextEncoding::Gbk, &kept).size() <
                FSongFiles->ToTagBytes(text, std::string::npos).size())
                tip = tr("ID3v1 标签只能保存 %1 个字节：将保存前 %2 个字符").arg(limit).arg(kept);
        }
        if (edit->property("overLimit").toBool() == !tip.isEmpty())
            continue;
        edit->setProperty("overLimit", !tip.isEmpty());
        edit->setToolTip(tip);
        edit->style()->unpolish(edit); // the style sheet marks it by the property
        edit->style()->polish(edit);
    }
}
