#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QTreeView;
class PlanModel;

// What a batch will do, shown before it does it: the command's question as the heading, the
// counts, then one line per row (the rows that will not change first, each with its reason).
// Only "开始" carries the batch out.
class PlanPreview : public QDialog {
    Q_OBJECT

public:
    struct Line {
        QString file;   // the file's name as the list shows it
        QString change; // "new name", or "field: old → new"
        QString reason; // empty: it will happen
        // Lines of one file share a group (>= 0) and a check box: unticking one leaves the
        // whole file out. In an exclusive group each line is one choice (an encoding the file
        // may be read in) and at most one is ticked.
        int group = -1;
        bool checked = true;
        bool exclusive = false;
    };

    // `collisions`: the batch gives names, so the choice for names that collide is offered.
    PlanPreview(QWidget* parent, const QString& heading, bool collisions);
    ~PlanPreview() override;

    // The plan to show; lines that will not happen go first, in their order. `files`: how many
    // files the lines are about, where a file has several lines (-1: a line each).
    void SetPlan(std::vector<Line> lines, int changing, int files = -1);
    // Called with the new choice when the user turns numbering of colliding names on or off;
    // it answers SetPlan with the new plan.
    std::function<void(bool)> OnNumberCollisions;
    bool NumberCollisions() const;
    // A choice for the whole batch beside its lines (the repair's removal of trailers), shown
    // unticked with `text` once offered.
    void OfferBatchOption(const QString& text);
    bool BatchOption() const;
    // The counts line, as shown.
    QString Counts() const;
    int LineCount() const;
    Line LineAt(int row) const;
    // Ticks or unticks a line's check box, as a click on it does.
    void SetChecked(int row, bool on);

    QCheckBox* ChkNumberCollisions = nullptr;
    QCheckBox* ChkBatchOption = nullptr;

private:
    QLabel* counts_ = nullptr;
    QTreeView* view_ = nullptr;
    PlanModel* model_ = nullptr;
};
