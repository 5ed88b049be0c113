/*
 * Presents the song list as a table that can be filtered, sorted and ticked. Rows are known by id:
 * all_ holds every id in sorted order, order_ is the part of it that passes the filter, and rowOf_
 * maps an id back to its shown row, so the three must change together. Cell texts are taken from
 * the song list on demand, while setters called with an id update the looks and redraw the row.
 * Songs have to be in the list before AppendRows() is called, and Reset() goes with clearing it.
 */
#include "SongListModel.h"

#include "FileNames.h"
#include "Reasons.h"
#include "Translations.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <numeric>
#include <optional>

namespace {

using songtidy::tags::Field;

const QIcon& RowPicture(int image) {
    // Made at the first call and not at program start, because icons need the application object
    // to exist. Numbers outside 0 to 2 are clamped to the nearest picture.
    static const QIcon pictures[] = {QIcon(QStringLiteral(":/images/note.png")),
                                     QIcon(QStringLiteral(":/images/tick.png")),
                                     QIcon(QStringLiteral(":/images/cross.png"))};
    return pictures[std::clamp(image, 0, 2)];
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

SongListModel::SongListModel(core::SongList& songs,
                             std::function<QString(const std::string&)> display,
                             std::function<QString(int)> genreName, QObject* parent)
    : QAbstractTableModel(parent), songs_(songs), display_(std::move(display)),
      genreName_(std::move(genreName)) {}

int SongListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString SongListModel::Text(Id id, int column) const {
    const core::SongRow& row = songs_[id];
    switch (column) {
    case Name:
    case Folder: {
        // "/a/b.mp3" has its last slash at 2, so cut is 3: the name is "b.mp3" and the folder
        // "/a/", slash included. A path without a slash is all name and has an empty folder.
        const std::size_t slash = row.path.rfind('/');
        const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
        return display_(column == Name ? row.path.substr(cut) : row.path.substr(0, cut));
    }
    case Title:
        return Q(row.texts.Of(Field::Title));
    case Artist:
        return Q(row.texts.Of(Field::Artist));
    case Album:
        return Q(row.texts.Of(Field::Album));
    case Track:
        return Q(row.texts.Of(Field::Track));
    case Year:
        return Q(row.texts.Of(Field::Year));
    case Genre:
        // Only entries above 0 are named through genreName_; both 0 and -1 show the genre's own
        // text.
        return looks_[id].genreEntry > 0 ? genreName_(looks_[id].genreEntry)
                                         : Q(row.texts.Of(Field::Genre));
    default:
        return {};
    }
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Id id = IdAt(index.row());
    const Look& look = looks_[id];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Text(id, column);
    case Qt::CheckStateRole:
        if (column == Name)
            return songs_[id].checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (column == Name)
            return RowPicture(look.image);
        return {};
    case Qt::ToolTipRole: {
        // Why the row's last read, save or rename did not go through; else, on the cells the
        // encoding guess decoded, which encoding it took.
        if (const core::Reason& reason = songs_[id].reason)
            return ReasonText(reason);
        if (look.guessed && look.kinds >= 0 &&
            (column == Title || column == Artist || column == Album))
            return QCoreApplication::translate("TForm1", "文字编码由程序推测：%1")
                .arg(kinds_[look.kinds]);
        return {};
    }
    case Qt::FontRole:
        if (look.guessed && (column == Title || column == Artist || column == Album)) {
            // Texts the encoding guess decoded look different from those the file states.
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case kImageRole:
        return look.image;
    case kIdRole:
        return QVariant::fromValue(id);
    default:
        return {};
    }
}

bool SongListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Name || role != Qt::CheckStateRole)
        return false;
    SetChecked(IdAt(index.row()), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SongListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The flag is the same for every column, but data() gives a check state for Name alone, so
    // only that column shows a box.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size())
        return headers_[section];
    return {};
}

void SongListModel::AppendRows(Id first) {
    const std::size_t last = songs_.size();
    if (first >= last)
        return;
    // SetImage() or SetTexts() may have come first for these ids; resizing keeps what they stored
    // and adds defaults for the rest.
    looks_.resize(last);
    rowOf_.resize(last, -1);
    // The matching rows are collected first because beginInsertRows() must be told the exact range
    // before order_ grows. With 5 rows shown and 3 new matches that is rows 5 to 7. Rows the
    // filter hides still enter all_.
    std::vector<Id> shown;
    for (Id id = first; id < last; ++id) {
        all_.push_back(id);
        if (Shown(id))
            shown.push_back(id);
    }
    if (!shown.empty()) {
        beginInsertRows({}, static_cast<int>(order_.size()),
                        static_cast<int>(order_.size() + shown.size() - 1));
        for (const Id id : shown) {
            rowOf_[id] = static_cast<int>(order_.size());
            order_.push_back(id);
            ticked_ += songs_[id].checked;
        }
        endInsertRows();
    }
    PrepareSome();
    emit CountsChanged();
}

// The filter, the sort column and the headers stay, so they apply to the rows added next. A
// pending PrepareSome() timer does no harm: it checks FilterReady() again when it fires.
void SongListModel::Reset() {
    beginResetModel();
    looks_.clear();
    all_.clear();
    order_.clear();
    haystacks_.clear();
    prepared_ = 0;
    rowOf_.clear();
    kinds_.clear();
    ticked_ = 0;
    endResetModel();
    emit CountsChanged();
}

// Allows a look to be set for an id before its row is appended. The reference holds only until
// looks_ next grows.
SongListModel::Look& SongListModel::LookOf(Id id) {
    if (id >= looks_.size()) {
        looks_.resize(id + 1);
        rowOf_.resize(id + 1, -1); // not shown until AppendRows
    }
    return looks_[id];
}

void SongListModel::SetImage(Id id, int image) {
    LookOf(id).image = static_cast<std::uint8_t>(image);
    Changed(id);
}

void SongListModel::SetTexts(Id id, bool guessed, const QString& kinds, int genreEntry) {
    Look& look = LookOf(id);
    look.guessed = guessed;
    look.genreEntry = static_cast<std::int16_t>(genreEntry);
    look.kinds = -1;
    if (guessed) {
        // Each distinct text is stored once in kinds_ and rows keep its position, so a thousand
        // rows guessed alike share one string. The linear search relies on there being few of
        // them.
        qsizetype at = kinds_.indexOf(kinds);
        if (at < 0) {
            kinds_ << kinds;
            at = kinds_.size() - 1;
        }
        look.kinds = static_cast<std::int16_t>(at);
    }
    Changed(id);
}

// Drops the cached filter text and redraws the row if it is shown. It does not filter or sort
// again: a row that no longer matches stays until the next ShowMatching().
void SongListModel::Changed(Id id) {
    if (id < haystacks_.size())
        haystacks_[id].clear(); // made again when the filter next looks
    if (id < rowOf_.size() && rowOf_[id] >= 0)
        emit dataChanged(index(rowOf_[id], 0), index(rowOf_[id], kColumns - 1));
}

void SongListModel::SetChecked(Id id, bool checked) {
    if (songs_[id].checked == checked)
        return;
    songs_[id].checked = checked;
    // ticked_ counts shown rows only, so ticking a hidden row changes the song list but neither
    // the count nor the view.
    if (id < rowOf_.size() && rowOf_[id] >= 0) {
        ticked_ += checked ? 1 : -1;
        emit dataChanged(index(rowOf_[id], Name), index(rowOf_[id], Name), {Qt::CheckStateRole});
        emit CountsChanged();
    }
}

void SongListModel::Tick(const std::function<bool(int, bool)>& tick) {
    bool changed = false;
    for (std::size_t row = 0; row < order_.size(); ++row) {
        // This is a reference into the song list, so `tick` must not add or remove songs. Rows
        // hidden by the filter are not visited and keep their ticks.
        bool& checked = songs_[order_[row]].checked;
        const bool now = tick(static_cast<int>(row), checked);
        if (now != checked) {
            checked = now;
            ticked_ += now ? 1 : -1;
            changed = true;
        }
    }
    if (changed) {
        emit dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::CheckStateRole});
        emit CountsChanged();
    }
}

// Sends no model signals itself. sort() and SetFilter() bracket the call with a layout change or a
// reset, and a new caller must do likewise.
void SongListModel::ShowMatching() {
    order_.clear();
    ticked_ = 0;
    for (const Id id : all_)
        if (Shown(id)) {
            order_.push_back(id);
            ticked_ += songs_[id].checked;
        }
    Renumber();
}

void SongListModel::Renumber() {
    // Clearing first matters: a row the filter has just hidden would otherwise keep its old number
    // and pass for shown.
    std::fill(rowOf_.begin(), rowOf_.end(), -1);
    for (std::size_t row = 0; row < order_.size(); ++row)
        rowOf_[order_[row]] = static_cast<int>(row);
}

void SongListModel::sort(int column, Qt::SortOrder order) {
    // Remembered even when the list is empty, so that SortAgain() can apply the choice once rows
    // have arrived.
    sortColumn_ = column;
    sortOrder_ = order;
    if (column < 0 || column >= kColumns || all_.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, which the selection relies on, are noted as ids while order_ still has
    // the old order, and are mapped to their new rows at the end.
    const QModelIndexList before = persistentIndexList();
    std::vector<Id> ids;
    ids.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        ids.push_back(IdAt(index.row()));

    // One key a row: the file manager's order (numbers by value, case ignored) and, in the
    // Chinese window, ICU's collation before it (pinyin among Latin names), where the file
    // manager's key is made only for the rows the collation cannot tell apart.
    const std::size_t n = all_.size();
    const bool chinese = platform::CurrentLanguage() == u"zh";
    const bool ascending = order == Qt::AscendingOrder;
    std::vector<std::size_t> place(n);
    std::iota(place.begin(), place.end(), std::size_t{0});
    // Sorts one stretch of `place`, which holds positions in all_. Keys are computed once into a
    // separate list, so the positions can then be written back over the same stretch.
    auto naturally = [&](std::vector<std::size_t>::iterator from,
                         std::vector<std::size_t>::iterator to) {
        const auto count = static_cast<std::size_t>(to - from);
        std::vector<std::pair<std::string, std::size_t>> keyed;
        keyed.reserve(count);
        for (auto it = from; it != to; ++it)
            keyed.emplace_back(core::NaturalKey(Text(all_[*it], column).toStdString()), *it);
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
            // Descending swaps the operands instead of negating the result: equal keys still
            // compare as not less, and the stable sort keeps their present order in both
            // directions.
            return ascending ? a.first < b.first : b.first < a.first;
        });
        for (auto& [key, row] : keyed)
            *from++ = row;
    };
    if (chinese) {
        // Built at the first sort in Chinese and then kept. Numeric mode puts "2" before "10".
        static const QCollator collator = [] {
            QCollator c(QLocale(QLocale::Chinese, QLocale::China));
            c.setNumericMode(true);
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        std::vector<QCollatorSortKey> collated;
        collated.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            collated.push_back(collator.sortKey(Text(all_[i], column)));
        std::stable_sort(place.begin(), place.end(), [&](std::size_t a, std::size_t b) {
            const int c = collated[a].compare(collated[b]);
            return ascending ? c < 0 : c > 0;
        });
        // Walks the runs of equal collation keys. If the sorted keys are A, A, B, the first two
        // positions go through `naturally` and the single B is left as it is.
        for (auto run = place.begin(); run != place.end();) {
            auto end = run + 1;
            while (end != place.end() && collated[*run].compare(collated[*end]) == 0)
                ++end;
            if (end - run > 1)
                naturally(run, end);
            run = end;
        }
    } else {
        naturally(place.begin(), place.end());
    }
    std::vector<Id> sorted(n);
    // place[i] is the old position of the row that now belongs at i.
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = all_[place[i]];
    all_ = std::move(sorted);
    ShowMatching();

    QModelIndexList after;
    after.reserve(before.size());
    // If a row's texts changed since the last filtering, it may now be hidden and have -1 here.
    // index() then returns an invalid index, and the persistent one is dropped.
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(rowOf_[ids[static_cast<std::size_t>(i)]], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::u16string SongListModel::Folded(const QString& text) {
    QString narrow = text;
    for (QChar& c : narrow) {
        const char16_t u = c.unicode();
        // Full-width forms lie at a fixed distance from ASCII: U+FF21 (Ａ) gives 0xFF21 - 0xFF01 +
        // 0x21 = 0x41, "A", which folds to "a".
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(static_cast<char16_t>(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QChar(u' ');
    }
    return narrow.toCaseFolded().toStdU16String();
}

const std::u16string& SongListModel::Haystack(Id id) {
    if (haystacks_.size() <= id)
        haystacks_.resize(songs_.size());
    std::u16string& haystack = haystacks_[id];
    // Empty means not made yet or cleared by Changed(). A finished one is never empty, as it has
    // at least its four line breaks.
    if (haystack.empty()) {
        // The four fields apart by line breaks: a filter, typed on one line, matches in one.
        for (const int column : {Name, Title, Artist, Album})
            haystack += Folded(Text(id, column)) + u'\n';
    }
    return haystack;
}

bool SongListModel::Shown(Id id) {
    // With no filter the first test decides, so adding rows does not build their search text.
    return filter_.empty() || Haystack(id).find(filter_) != std::u16string::npos;
}

// Builds search texts in slices of about 10 ms, each started by a zero timer, so the event loop
// can handle input in between. preparing_ keeps a second timer from being started while one is
// pending.
void SongListModel::PrepareSome() {
    if (preparing_ || FilterReady())
        return;
    preparing_ = true;
    QTimer::singleShot(0, this, [this] {
        preparing_ = false;
        QElapsedTimer slice;
        slice.start();
        // A text cleared later by Changed() does not move prepared_ back; Haystack() makes it
        // again when a filter asks.
        while (!FilterReady() && slice.elapsed() < 10)
            Haystack(prepared_++); // by id: a sort does not move what was made
        PrepareSome();
    });
}

void SongListModel::SetFilter(const QString& text) {
    std::u16string folded = Folded(text);
    // The folded forms are compared, so going from "abc" to "ABC" does nothing and the view is not
    // reset.
    if (folded == filter_)
        return;
    beginResetModel();
    filter_ = std::move(folded);
    ShowMatching();
    endResetModel();
    emit CountsChanged();
}

void SongListModel::SortAgain() {
    // The column is negative until a sort has been asked for, and the rows then stay in the order
    // they were added.
    if (sortColumn_ >= 0)
        sort(sortColumn_, sortOrder_);
}
