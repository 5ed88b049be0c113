#!/usr/bin/env python3
"""Fills the English translation file from this table: run after lupdate has added texts.

    lupdate ui platform -source-language zh_CN -target-language en -ts i18n/songtidy_en.ts
    python3 i18n/english.py
"""
import re
import sys
from pathlib import Path

ENGLISH = {
    "%1 首，已勾选 %2 首": "%1 songs, %2 ticked",
    "筛选：文件名、标题、歌手或专辑": "Filter: file name, title, artist or album",
    "“%1”的修改还没有保存。": "The changes to “%1” are not saved yet.",
    "放弃": "Discard",
    "文件": "File",
    "改动未能写入磁盘：%1": "The changes could not be flushed to disk: %1",
    "标题": "Title",
    "音轨": "Track",
    "流派": "Genre",
    "改动": "Change",
    "不改的原因": "Why not",
    "重名时在文件名后加编号 (2)、(3)……": "Number names that collide: (2), (3), ...",
    "开始": "Start",
    "将改动 %1 个文件，%2 个不改。": "%1 files will change, %2 will not.",
    "无需改动": "Already as asked",
    "新名字所需的信息为空，跳过": "Skipped: a text the new name needs is empty",
    "与本批另一文件同名": "Another file of this batch wants the same name",
    "文件已不存在": "The file is gone",
    "文件在列出后被其他程序改动，请重新添加": "Changed by another program since it was listed; add it again",
    "%1：%2 → %3": "%1: %2 → %3",
    "；": "; ",
    "加上 ID3v2.3 标签，文字存为 Unicode": "Add an ID3v2.3 tag with the texts in Unicode",
    "ID3v2 标签里的乱码文字改存为 Unicode": "Write the garbled ID3v2 texts as Unicode",
    "保存": "Save",
    "只勾选未完成的": "Check only the rows not done",
    "撤销": "Undo",
    "无法写入撤销记录（%1）：%2\n没有改动任何文件。": "The undo journal (%1) cannot be written: %2\nNo file was changed.",
    "之后又被改动过，未撤销": "Changed again since; not undone",
    "原来的名字已被另一文件占用": "Another file has its old name now",
    "旧标签未能记下，无法撤销": "Its old tags were not kept; cannot undo",
    "没有可以撤销的操作。": "There is nothing to undo.",
    "确定要撤销“%1”（%2 个文件）吗？": "Undo \u201c%1\u201d (%2 files)?",
    "撤销记录无法读取，已放在一边；没有改动任何文件。": "The undo record cannot be read and was set aside; no file was changed.",
    "已撤销“%1”：%2 个文件已恢复。": "Undid \u201c%1\u201d: %2 files restored.",
    "有 %1 条撤销记录无法读取，已放在一边（%2）；这些操作不能再撤销。": "%1 undo records cannot be read and were set aside (%2); those batches cannot be undone.",
    "上次的“%1”（%2 个文件）没有做完：程序被中断了。\n要撤销它吗？选“否”保留已做的改动。": "The last \u201c%1\u201d (%2 files) did not finish: the program was stopped.\nUndo it? \u201cNo\u201d keeps what it did.",
    "取消": "Cancel",
    "青柚MP3批量更名": "SongTidy ",
    "文件名": "File name",
    "歌曲标题": "Title",
    "歌手": "Artist",
    "路径": "Folder",
    "专辑": "Album",
    "歌曲信息": "Song information",
    "添加文件": "Add files",
    "添加文件夹": "Add folder",
    "批量修改": "Batch edit",
    "修改信息": "Save",
    "文件改名": "Rename",
    "百度搜索": "Web search",
    "  青柚在线出品": "  SongTidy",
    "标题:": "Title:",
    "歌手:": "Artist:",
    "专辑:": "Album:",
    "年份:": "Year:",
    "说明:": "Note:",
    "音轨:": "Track:",
    "流派:": "Genre:",
    "用户网址:": "Link:",
    "版权:": "©:",
    "网址:": "URL:",
    "编码:": "Enc.:",
    "版本:": "Ver.:",
    "路径:": "Path:",
    "歌词:": "Lyrics",
    "作曲家:": "Comp.:",
    "碟号:": "Disc:",
    "专辑歌手:": "Alb. artist:",
    "批量修改信息": "Copy",
    "批量改名规则": "Rename rule",
    "年份": "Year",
    "说明": "Note",
    "歌手+歌曲标题: “白云朵 - 忐忑.mp3”": "Artist + title: \u201cArtist - Title.mp3\u201d",
    "歌曲标题+歌手: “忐忑 - 白云朵.mp3”": "Title + artist: \u201cTitle - Artist.mp3\u201d",
    "歌手+(序号)+歌曲标题: “白云朵 - (1)忐忑.mp3”":
        "Artist + (no.) + title: \u201cArtist - (1)Title.mp3\u201d",
    "专辑+歌曲标题: “夜雪 - 忐忑.mp3”": "Album + title: \u201cAlbum - Title.mp3\u201d",
    "打开文件所在路径 ": "Open containing folder",
    "打开文件": "Open file",
    "文件属性": "Properties",
    "清空列表": "Clear list",
    " 联系我们 : ": " Contact: ",
    "百度搜索:": "Web search: ",
    "请先勾选需要批量修改的信息！": "Tick the fields to copy first.",
    "确定要用当前歌曲的": "Copy the current song's ",
    "［歌手］": "[artist]",
    "［专辑］": "[album]",
    "［年份］": "[year]",
    "［说明］": "[comment]",
    "信息批量修改选中文件的相关信息吗？": "into every checked file?",
    "：": ": ",
    "确定要保存更改后的信息吗？": "Save the changed information?",
    "ID3v1 标签只能保存 %1 个字节：将保存前 %2 个字符":
        "An ID3v1 tag holds %1 bytes here: the first %2 characters will be saved",
    "不是 %1 文件": "Not a valid %1 file",
    "其实是 %1 文件，不是文件名所说的 %2 文件": "Really %1, not %2 as its name says",
    "不是本程序能读的歌曲文件": "Not a kind of song file this program reads",
    "保存时文件被其他程序改动，未保存":
        "Another program changed the file during the save; not saved",
    "已完成 %1 个。": "%1 done.",
    "已完成 %1 个，%2 个未完成：\n": "%1 done, %2 not done:\n",
    "文件错误！%1 个文件无法读取：\n": "File error! %1 files could not be read:\n",
    "\n……（另有 %1 个）": "\n... (%1 more)",
    "错误": "Error",
    "请选择MP3,WMA目录": "Choose a folder of MP3 and WMA files",
    "确定要按指定规则更改选中的文件名吗？": "Rename the checked files by the chosen rule?",
    "已有同名文件": "A file of that name exists",
    "不是有效的文件名": "Not a valid file name",
    "文件名不能含有“/”": "A file name cannot hold \u201c/\u201d",
    "文件名过长": "File name too long",
    "不是普通文件": "Not a regular file",
    "这种文件的标签没有要改的项": "This kind of file holds none of the fields to change",
    "网址只能含西文字母、数字和符号，未保存": "A web address holds only Latin-1 characters; not saved",
    "无法确定文字编码，请选择一种": "The encoding is unsure; choose one",
    "文件名不能含有控制字符": "A file name cannot hold control characters",
    "系统询问": "Question",
    "系统提示": "Information",
    "版本提醒": "New version",
    "发现新版本点击下载": "A new version is out: click to download",
    "修复乱码": "Repair garbled Chinese",
    "选中的文件没有需要修复的乱码。": "None of the checked files has garbled texts to repair.",
    "确定要修复 %1 个文件的乱码吗？": "Repair the garbled texts of %1 files?",
    "确定要处理 %1 个文件的 ID3v1 标签吗？": "Handle the ID3v1 tags of %1 files?",
    "（找不到这个文件）": " (no such file)",
    "它的 FILE 行所指文件的名字是旧编码，请先修复文件名":
        "Its FILE line names a file whose name is in the old encoding: repair the names first",
    "ID3v1 标签：ID3v2 标签已有它的全部文字": "ID3v1 tag: the ID3v2 tag holds all of its texts",
    "删除这 %1 个文件的 ID3v1 标签（只读 ID3v1 的老播放器将看不到文字）":
        "Remove the ID3v1 tags of these %1 files (old players that read only ID3v1 will show no texts)",
    "修复文件名": "Repair garbled file names",
    "文件是只读的，未保存": "The file is read-only; not saved",
    "全部勾选": "Check all",
    "文件读取出错：文件不完整或已损坏": "Stream read error: the file is cut short or damaged",
    "文件写入出错": "Stream write error",
    "ID3v2 标签已损坏": "Malformed ID3v2 tag",
    "音轨和碟号只能是数字，如 3 或 3/12": "Track and disc must be numbers, as 3 or 3/12",
    "文件结构已损坏，未保存": "The file's structure is damaged; not saved",
    "保存对“%1”的修改吗？": "Save the changes to \u201c%1\u201d?",
    "全部不勾选": "Check none",
    "勾选选中的行": "Check the selected rows",
    "反向勾选": "Invert the checks",
    "添加文件夹时包含子文件夹": "Add folders with their sub-folders",
    "有的文件暂时无法访问或写入，撤销记录已保留，可以稍后再次撤销。": "Some files could not be reached or written; the batch is kept and can be undone again once they can be.",
    "文件是只读的，未撤销": "The file is read-only; not undone",
    "“%1”太长：这种文件的这一项最多 %2 字节，未保存": "“%1” is too long: this kind of file holds at most %2 bytes there; not saved",
    "“%1”太长：这种文件的这一项最多 %2 个字符，未保存": "“%1” is too long: this kind of file holds at most %2 characters there; not saved",
    "文字编码由程序推测：%1": "Encoding guessed by SongTidy: %1",
    "选中的文件名都不需要修复。": "None of the checked files has a name to repair.",
    "确定要撤销“%1”（%2 个文件、%3 个文件夹）吗？": "Undo \u201c%1\u201d (%2 files, %3 folders)?",
    "已撤销“%1”：%2 个文件、%3 个文件夹已恢复。": "Undid \u201c%1\u201d: %2 files and %3 folders restored.",
    "图片超过这种文件能容纳的 16 MiB": "the picture is larger than the 16 MiB this kind of file holds",
    "原有封面的像素更多，保留": "its cover has more pixels; kept",
    "所在文件夹里没有封面图片": "its folder has no cover image",
    "无封面": "No cover",
    "封面损坏": "Damaged cover",
    "封面图片无法显示（%1）；共 %2 张图片": "The cover cannot be shown (%1); %2 pictures in all",
    "封面：%1 × %2 像素，%3；共 %4 张图片": "Cover: %1 × %2 pixels, %3; %4 pictures in all",
    "暂不能写入这种文件的图片": "this program does not write this kind of file's pictures yet",
    "确定要把 %1 个文件名改为 Unicode（UTF-8）吗？": "Rename %1 files to the Unicode (UTF-8) form of their names?",
    "确定要把 %1 个文件名和 %2 个文件夹名改为 Unicode（UTF-8）吗？": "Rename %1 files and %2 folders to the Unicode (UTF-8) form of their names?",
    "保持原样": "Leave as it is",
    "（%1，加上 ID3v2.3 标签）": " (%1, new ID3v2.3 tag)",
    "（%1）": " (%1)",
    "不确定，可选 %1：": "Unsure; as %1: ",
}


def unescape(text):
    return (text.replace("&#xa;", "\n").replace("&lt;", "<").replace("&gt;", ">")
            .replace("&quot;", '"').replace("&apos;", "'").replace("&amp;", "&"))


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("\n", "&#xa;"))


def main():
    path = Path(__file__).with_name("songtidy_en.ts")
    ts = path.read_text(encoding="utf-8")
    missing = []

    def fill(match):
        source = unescape(match.group(1))
        if source not in ENGLISH:
            missing.append(source)
            return match.group(0)
        return "<source>%s</source>\n        <translation>%s</translation>" % (
            match.group(1), escape(ENGLISH[source]))

    ts = re.sub(r"<source>(.*?)</source>\s*<translation[^>]*>.*?</translation>", fill, ts,
                flags=re.S)
    path.write_text(ts, encoding="utf-8")
    if missing:
        sys.exit("no English for: " + ", ".join(repr(m) for m in missing))


if __name__ == "__main__":
    main()
