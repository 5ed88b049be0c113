#pragma once

// The file list's rows as the view sees them: a model over core's song list, which holds each
// row's path, texts, tick and outcome once. Beside it, per row, only what the view alone needs
// (its picture, whether the encoding guess decoded its texts); the cells' texts are made when
// they are drawn. The counts (rows, ticked) are kept as rows change, never by walking the list.

#include "SongList.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class SongListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Id = core::SongList::Id;
    enum Column { Name, Title, Artist, Folder, Album, Track, Year, Genre, kColumns };
    static constexpr int kImageRole = Qt::UserRole + 1; // 0 note, 1 tick, 2 cross
    static constexpr int kIdRole = Qt::UserRole + 2;    // the row's id in the song list

    // `display`: a path's bytes as the list shows them; `genreName`: the name of a genre entry.
    SongListModel(core::SongList& songs, std::function<QString(const std::string&)> display,
                  std::function<QString(int)> genreName, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sorts as a file manager does: numbers by their value, letter case ignored; the Chinese
    // window puts Chinese names by their pinyin among Latin ones. Each row's key is made once a
    // sort, not once a comparison.
    void sort(int column, Qt::SortOrder order) override;

    void SetHeaders(const QStringList& headers) { headers_ = headers; }
    // Shows the song list's rows from `first` on (they were just added to it), in one step.
    void AppendRows(Id first);
    // Forgets every row (the song list was cleared).
    void Reset();
    // The row's picture (0 note, 1 tick, 2 cross).
    void SetImage(Id id, int image);
    // What the view shows beside the song list's texts: whether the encoding guess decoded
    // them (`kinds` names the tags then) and the genre's entry, -1 for the genre's text.
    void SetTexts(Id id, bool guessed, const QString& kinds, int genreEntry);
    // The song list's row changed (texts, path, outcome): its cells are drawn again.
    void Changed(Id id);
    void SetChecked(Id id, bool checked);
    // Ticks or unticks every shown row as `tick(row, ticked)` says, in one change of the view.
    void Tick(const std::function<bool(int, bool)>& tick);
    // The sort of the last added rows is kept up with when adding ends (rows arrive at the end).
    void SortAgain();
    // Shows only the rows whose file name, title, artist or album holds `text` (letter case and
    // full-width forms aside); empty: every row. The counts are of the rows shown.
    void SetFilter(const QString& text);
    // `text` as the filter compares it: case folded, full-width letters, digits and signs and
    // the ideographic space as their usual forms.
    static std::u16string Folded(const QString& text);
    // Whether what the filter looks in is ready for every row: it is made a slice at a time
    // while the window is idle, so the first letter typed does not wait for it.
    bool FilterReady() const { return prepared_ >= all_.size(); }

    int Ticked() const { return ticked_; }
    Id IdAt(int row) const { return order_[static_cast<std::size_t>(row)]; }
    int RowOf(Id id) const { return rowOf_[id]; }
    int ImageOf(Id id) const { return looks_[id].image; }

signals:
    // Rows were added, removed or (un)ticked: the count shown needs a new look.
    void CountsChanged();

private:
    struct Look {
        std::uint8_t image = 0;
        bool guessed = false;
        std::int16_t kinds = -1; // into kinds_, when guessed
        std::int16_t genreEntry = -1;
    };
    QString Text(Id id, int column) const;
    Look& LookOf(Id id);
    void Renumber();
    void ShowMatching(); // order_ (and the counts) from all_ and the filter
    bool Shown(Id id);
    const std::u16string& Haystack(Id id);
    void PrepareSome(); // a slice of the haystacks, then again later while any is missing

    core::SongList& songs_;
    std::function<QString(const std::string&)> display_;
    std::function<QString(int)> genreName_;
    QStringList headers_;
    std::vector<Look> looks_; // by id
    std::vector<Id> all_;     // every row, in the order shown when no filter hides any
    std::vector<Id> order_;   // the rows shown, in their order
    std::u16string filter_;   // Folded()
    std::vector<std::u16string> haystacks_; // by id: what the filter looks in, made on demand
    std::size_t prepared_ = 0;              // ids below it have theirs made (or had)
    bool preparing_ = false;
    std::vector<int> rowOf_; // by id: where it is shown
    QStringList kinds_;      // the few tag-kind names rows share
    int ticked_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
