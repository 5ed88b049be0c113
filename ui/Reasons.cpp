/*
 * Maps the code of a reason to one translated sentence. The switch picks the text by `why`, and
 * the other members of the reason (error, formats, field, limit) are read only in the cases whose
 * sentence has a place for them.
 */
#include "Reasons.h"

#include "Fields.h"
#include "FileIO.h"
#include "SongFormat.h"

#include <QCoreApplication>

namespace {

// QT_TRANSLATE_NOOP only marks a string for the translation tools and yields it unchanged; the
// lookup happens here, at run time. The context must be the same in both places, or the
// translation is not found.
QString Tr(const char* text) {
    return QCoreApplication::translate("TForm1", text);
}

// Only a bare pointer is passed on, so the name is read up to its null byte and taken as Latin-1.
QString NameOf(songtidy::tags::Format format) {
    return QString::fromLatin1(songtidy::tags::FormatName(format).data());
}

} // namespace

QString ReasonText(const songtidy::tags::Reason& reason) {
    using songtidy::tags::Why;
    switch (reason.why) {
    case Why::None:
        return {};
    case Why::System:
        // The words come from the error number rather than from this table, and are decoded as
        // text in the local 8-bit encoding.
        return QString::fromLocal8Bit(songtidy::io::ErrnoText(reason.error));
    case Why::NotAFile:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "不是普通文件"));
    case Why::NotASong:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "不是本程序能读的歌曲文件"));
    case Why::NotItsFormat:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "不是 %1 文件")).arg(NameOf(reason.format));
    case Why::OtherFormat:
        // Both names go in with one call, in the order of the sentence: %1 is what the file really
        // is, %2 what its name claims.
        return Tr(QT_TRANSLATE_NOOP("TForm1", "其实是 %1 文件，不是文件名所说的 %2 文件"))
            .arg(NameOf(reason.actual), NameOf(reason.format));
    case Why::ChangedWhileSaved:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "保存时文件被其他程序改动，未保存"));
    case Why::ReadOnly:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件是只读的，未保存"));
    case Why::CutShort:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件读取出错：文件不完整或已损坏"));
    case Why::WriteFailed:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件写入出错"));
    case Why::BadId3v2:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "ID3v2 标签已损坏"));
    case Why::Damaged:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件结构已损坏，未保存"));
    case Why::TooLong:
        // Bytes and characters have a whole sentence each, so that each can be translated as a
        // unit. The field name fills %1 and then the limit fills %2: a title with a limit of 30
        // characters reads “标题”太长：这种文件的这一项最多 30 个字符，未保存.
        return Tr(reason.bytes ? QT_TRANSLATE_NOOP("TForm1",
                                                   "“%1”太长：这种文件的这一项最多 %2 字节，未保存")
                               : QT_TRANSLATE_NOOP(
                                     "TForm1", "“%1”太长：这种文件的这一项最多 %2 个字符，未保存"))
            .arg(FieldName(reason.field))
            .arg(reason.limit);
    case Why::NotLatin1:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "网址只能含西文字母、数字和符号，未保存"));
    case Why::NotANumber:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "音轨和碟号只能是数字，如 3 或 3/12"));
    case Why::EncodingUnsure:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "无法确定文字编码，请选择一种"));
    case Why::NotHeld:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "这种文件的标签没有要改的项"));
    case Why::AlreadySo:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "无需改动"));
    case Why::EmptyText:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "新名字所需的信息为空，跳过"));
    case Why::NameExists:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "已有同名文件"));
    case Why::NameCollision:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "与本批另一文件同名"));
    case Why::NotAName:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "不是有效的文件名"));
    case Why::SlashInName:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件名不能含有“/”"));
    case Why::NameTooLong:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件名过长"));
    case Why::ControlInName:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件名不能含有控制字符"));
    case Why::Gone:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件已不存在"));
    case Why::ChangedSinceListed:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件在列出后被其他程序改动，请重新添加"));
    case Why::SheetNamesOldName:
        return Tr(
            QT_TRANSLATE_NOOP("TForm1", "它的 FILE 行所指文件的名字是旧编码，请先修复文件名"));
    case Why::PictureTooLarge:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "图片超过这种文件能容纳的 16 MiB"));
    case Why::PicturesNotWritten:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "暂不能写入这种文件的图片"));
    case Why::CoverHasMorePixels:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "原有封面的像素更多，保留"));
    case Why::NoFolderImage:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "所在文件夹里没有封面图片"));
    case Why::ChangedSince:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "之后又被改动过，未撤销"));
    case Why::NameTaken:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "原来的名字已被另一文件占用"));
    case Why::NoOldBytes:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "旧标签未能记下，无法撤销"));
    case Why::ReadOnlyNotUndone:
        return Tr(QT_TRANSLATE_NOOP("TForm1", "文件是只读的，未撤销"));
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // reason that has no text. Count_ and values outside the enum end at the empty string below.
    case Why::Count_:
        break;
    }
    return {};
}
