/*
 * Turns a tag field into the interface's words by using its position as an index into one table of
 * labels, translated anew at each call.
 */
#include "Fields.h"

#include <QCoreApplication>

#include <array>

namespace {

using songtidy::tags::Field;

// In the order of the fields.
constexpr std::array<const char*, songtidy::tags::kFieldCount> kLabels = {
    QT_TRANSLATE_NOOP("TForm1", "歌手:"),     QT_TRANSLATE_NOOP("TForm1", "专辑:"),
    QT_TRANSLATE_NOOP("TForm1", "年份:"),     QT_TRANSLATE_NOOP("TForm1", "说明:"),
    QT_TRANSLATE_NOOP("TForm1", "标题:"),     QT_TRANSLATE_NOOP("TForm1", "音轨:"),
    QT_TRANSLATE_NOOP("TForm1", "流派:"),     QT_TRANSLATE_NOOP("TForm1", "作曲家:"),
    QT_TRANSLATE_NOOP("TForm1", "版权:"),     QT_TRANSLATE_NOOP("TForm1", "网址:"),
    QT_TRANSLATE_NOOP("TForm1", "编码:"),     QT_TRANSLATE_NOOP("TForm1", "歌词:"),
    QT_TRANSLATE_NOOP("TForm1", "用户网址:"), QT_TRANSLATE_NOOP("TForm1", "版本:"),
    QT_TRANSLATE_NOOP("TForm1", "专辑歌手:"), QT_TRANSLATE_NOOP("TForm1", "碟号:"),
};
// Pins two positions of the table to the enum: if Composer stops being 7 or Disc 15, the build
// fails instead of labels shifting.
static_assert(songtidy::tags::Index(Field::Composer) == 7 &&
              songtidy::tags::Index(Field::Disc) == 15);

} // namespace

QString FieldLabel(Field field) {
    return QCoreApplication::translate("TForm1", kLabels[songtidy::tags::Index(field)]);
}

// Works on the translated label and removes the ASCII colon only, so translations must end with
// that one, not the full-width form.
QString FieldName(Field field) {
    QString label = FieldLabel(field);
    label.remove(u':');
    return label.trimmed();
}
