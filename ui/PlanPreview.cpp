/*
 * Shows a batch's plan as a three-column list and collects the user's choices before anything
 * runs. SetPlan() reorders the lines and hands them to the model, which serves their text to the
 * view and keeps the ticks the user changes. The caller reads those ticks back through LineAt()
 * and may be asked for a new plan when the numbering box is toggled.
 */
#include "PlanPreview.h"

#include "FileNames.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

// Lines on demand: a plan of 10,000 rows opens at once because only the lines in view are ever
// asked for.
class PlanModel : public QAbstractTableModel {
public:
    // The plan as shown, and where its ticks live: setData() writes them here and LineAt() reads
    // them back.
    std::vector<PlanPreview::Line> lines;

    int rowCount(const QModelIndex& parent) const override {
        // The table is flat. A tree view also asks for the children of each row, and they must
        // come out as none.
        return parent.isValid() ? 0 : static_cast<int>(lines.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(lines.size()))
            return {};
        const PlanPreview::Line& line = lines[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const QString& text = index.column() == 0   ? line.file
                                  : index.column() == 1 ? line.change
                                                        : line.reason;
            // A name or tag that carries terminal or direction controls shows them as signs.
            return QString::fromStdU16String(core::VisibleText(text.toStdU16String()));
        }
        if (role == Qt::ForegroundRole && !line.reason.isEmpty())
            return QColor(Qt::darkRed);
        // For a line without a group this falls through to an empty value, which makes the view
        // draw no check box.
        if (role == Qt::CheckStateRole && index.column() == 0 && line.group >= 0)
            return line.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == 0 &&
            lines[static_cast<std::size_t>(index.row())].group >= 0)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    // A tick acts on the whole group. In a shared group every line takes the new state. In an
    // exclusive one all lines are cleared first and then this one is set: with the first of three
    // ticked, ticking the third leaves only the third, and unticking that leaves none.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
            return false;
        PlanPreview::Line& line = lines[static_cast<std::size_t>(index.row())];
        if (line.group < 0)
            return false;
        const bool on = value.toInt() == Qt::Checked;
        for (PlanPreview::Line& other : lines)
            if (other.group == line.group)
                other.checked = line.exclusive ? false : on;
        line.checked = on;
        // Lines of one group need not be neighbours, since SetPlan() may move some of them to the
        // top, so the whole check box column is redrawn.
        emit dataChanged(this->index(0, 0), this->index(rowCount({}) - 1, 0), {role});
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0   ? PlanPreview::tr("文件")
               : section == 1 ? PlanPreview::tr("改动")
                              : PlanPreview::tr("不改的原因");
    }
    // Swaps the whole plan, ticks included: what the user ticked before is replaced by the
    // `checked` values of the new lines.
    void Reset(std::vector<PlanPreview::Line> next) {
        beginResetModel();
        lines = std::move(next);
        endResetModel();
    }
};

PlanPreview::PlanPreview(QWidget* parent, const QString& heading, bool collisions)
    : QDialog(parent), model_(new PlanModel) {
    setObjectName(QStringLiteral("PlanPreview"));
    // It stands where the command's question stood, under the question's title.
    setWindowTitle(QCoreApplication::translate("platform", "系统询问"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("Heading"));
    title->setWordWrap(true);
    layout->addWidget(title);
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("Counts"));
    layout->addWidget(counts_);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("PlanLines"));
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true); // scrolling never measures every line
    view_->setModel(model_);
    // setModel() does not take ownership, so the view is made the model's parent and deletes it.
    model_->setParent(view_);
    view_->header()->setSectionResizeMode(QHeaderView::Interactive);
    view_->header()->resizeSection(0, 220);
    view_->header()->resizeSection(1, 300);
    layout->addWidget(view_, 1);
    ChkNumberCollisions = new QCheckBox(tr("重名时在文件名后加编号 (2)、(3)……"), this);
    ChkNumberCollisions->setObjectName(QStringLiteral("ChkNumberCollisions"));
    ChkNumberCollisions->setVisible(collisions);
    // The callback is looked up at each toggle, so it can be set after construction or left empty.
    connect(ChkNumberCollisions, &QCheckBox::toggled, this, [this](bool on) {
        if (OnNumberCollisions)
            OnNumberCollisions(on);
    });
    layout->addWidget(ChkNumberCollisions);
    ChkBatchOption = new QCheckBox(this);
    ChkBatchOption->setObjectName(QStringLiteral("ChkBatchOption"));
    ChkBatchOption->setVisible(false);
    layout->addWidget(ChkBatchOption);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* start = buttons->addButton(tr("开始"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("Start"));
    QPushButton* cancel = buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    // Enter must not start the batch by default; it does so only when the start button itself has
    // the focus.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 460);
}

PlanPreview::~PlanPreview() = default;

void PlanPreview::SetPlan(std::vector<Line> lines, int changing, int files) {
    // Lines with a reason move to the top and both parts keep their order. Rows given to
    // SetChecked() and LineAt() count in this new order, not in the one passed in.
    std::stable_partition(lines.begin(), lines.end(),
                          [](const Line& line) { return !line.reason.isEmpty(); });
    // Ten lines about 4 files with 3 changing leave 1 unchanged; with `files` at -1 the ten lines
    // count as ten files and leave 7. The size has to be read before the lines are moved into the
    // model below.
    const int left = (files < 0 ? static_cast<int>(lines.size()) : files) - changing;
    counts_->setText(tr("将改动 %1 个文件，%2 个不改。").arg(changing).arg(left));
    model_->Reset(std::move(lines));
    // The changes are what the user reads: their column takes the room they need (measured on
    // the lines in view only, so a long plan still opens at once).
    view_->resizeColumnToContents(1);
}

bool PlanPreview::NumberCollisions() const {
    return ChkNumberCollisions->isChecked();
}

void PlanPreview::OfferBatchOption(const QString& text) {
    ChkBatchOption->setText(text);
    ChkBatchOption->setVisible(true);
}

bool PlanPreview::BatchOption() const {
    // isHidden() tells whether the box itself was hidden. isVisible() would also be false once the
    // dialog has closed, which is when the choice may be read.
    return !ChkBatchOption->isHidden() && ChkBatchOption->isChecked();
}

QString PlanPreview::Counts() const {
    return counts_->text();
}

int PlanPreview::LineCount() const {
    return static_cast<int>(model_->lines.size());
}

// Goes through setData(), so the group rules apply; a line without a group or a row out of range
// is left alone.
void PlanPreview::SetChecked(int row, bool on) {
    model_->setData(model_->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Returns a copy, so changing it does not alter the plan. A row out of range throws
// std::out_of_range.
PlanPreview::Line PlanPreview::LineAt(int row) const {
    return model_->lines.at(static_cast<std::size_t>(row));
}
