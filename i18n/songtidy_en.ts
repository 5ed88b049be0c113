<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BatchProgress</name>
    <message>
        <location filename="../ui/BatchProgress.cpp" line="34"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>PlanPreview</name>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="67"/>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="68"/>
        <source>改动</source>
        <translation>Change</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="69"/>
        <source>不改的原因</source>
        <translation>Why not</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="101"/>
        <source>重名时在文件名后加编号 (2)、(3)……</source>
        <translation>Number names that collide: (2), (3), ...</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="114"/>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="116"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="131"/>
        <source>将改动 %1 个文件，%2 个不改。</source>
        <translation>%1 files will change, %2 will not.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <location filename="../ui/Unit1.cpp" line="135"/>
        <source>青柚MP3批量更名</source>
        <translation>SongTidy </translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="140"/>
        <source>筛选：文件名、标题、歌手或专辑</source>
        <translation>Filter: file name, title, artist or album</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <source>歌曲标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <location filename="../ui/Unit1.cpp" line="299"/>
        <source>歌手</source>
        <translation>Artist</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <source>路径</source>
        <translation>Folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <location filename="../ui/Unit1.cpp" line="300"/>
        <source>专辑</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="195"/>
        <source>歌曲信息</source>
        <translation>Song information</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="204"/>
        <location filename="../ui/Unit1.cpp" line="345"/>
        <location filename="../ui/Unit1_FileList.cpp" line="376"/>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="205"/>
        <location filename="../ui/Unit1.cpp" line="346"/>
        <source>添加文件夹</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="206"/>
        <location filename="../ui/Unit1_Undo.cpp" line="42"/>
        <source>批量修改</source>
        <translation>Batch edit</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="207"/>
        <source>修改信息</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="208"/>
        <location filename="../ui/Unit1_Undo.cpp" line="42"/>
        <source>文件改名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="216"/>
        <location filename="../ui/Unit1.cpp" line="220"/>
        <location filename="../ui/Unit1.cpp" line="354"/>
        <source>百度搜索</source>
        <translation>Web search</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="224"/>
        <source>  青柚在线出品</source>
        <translation>  SongTidy</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="15"/>
        <source>标题:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="13"/>
        <source>歌手:</source>
        <translation>Artist:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="13"/>
        <source>专辑:</source>
        <translation>Album:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="14"/>
        <source>年份:</source>
        <translation>Year:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="14"/>
        <source>说明:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="15"/>
        <source>音轨:</source>
        <translation>Track:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="16"/>
        <source>流派:</source>
        <translation>Genre:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="19"/>
        <source>用户网址:</source>
        <translation>Link:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="17"/>
        <source>版权:</source>
        <translation>©:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="17"/>
        <source>网址:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="18"/>
        <source>编码:</source>
        <translation>Enc.:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="19"/>
        <source>版本:</source>
        <translation>Ver.:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="253"/>
        <source>路径:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="18"/>
        <source>歌词:</source>
        <translation>Lyrics</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="20"/>
        <source>碟号:</source>
        <translation>Disc:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="20"/>
        <source>专辑歌手:</source>
        <translation>Alb. artist:</translation>
    </message>
    <message>
        <location filename="../ui/Fields.cpp" line="16"/>
        <source>作曲家:</source>
        <translation>Comp.:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="282"/>
        <source>批量修改信息</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="292"/>
        <source>批量改名规则</source>
        <translation>Rename rule</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="149"/>
        <location filename="../ui/Unit1.cpp" line="301"/>
        <source>年份</source>
        <translation>Year</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="302"/>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="318"/>
        <source>歌手+歌曲标题: “白云朵 - 忐忑.mp3”</source>
        <translation>Artist + title: “Artist - Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="319"/>
        <source>歌曲标题+歌手: “忐忑 - 白云朵.mp3”</source>
        <translation>Title + artist: “Title - Artist.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="320"/>
        <source>歌手+(序号)+歌曲标题: “白云朵 - (1)忐忑.mp3”</source>
        <translation>Artist + (no.) + title: “Artist - (1)Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="321"/>
        <source>专辑+歌曲标题: “夜雪 - 忐忑.mp3”</source>
        <translation>Album + title: “Album - Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="349"/>
        <source>打开文件所在路径 </source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="351"/>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="352"/>
        <source>文件属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="355"/>
        <location filename="../ui/Unit1_Undo.cpp" line="43"/>
        <source>修复乱码</source>
        <translation>Repair garbled Chinese</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="357"/>
        <location filename="../ui/Unit1_Undo.cpp" line="43"/>
        <source>修复文件名</source>
        <translation>Repair garbled file names</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="359"/>
        <source>只勾选未完成的</source>
        <translation>Check only the rows not done</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="363"/>
        <source>全部勾选</source>
        <translation>Check all</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="365"/>
        <source>全部不勾选</source>
        <translation>Check none</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="366"/>
        <source>勾选选中的行</source>
        <translation>Check the selected rows</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="367"/>
        <source>反向勾选</source>
        <translation>Invert the checks</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="380"/>
        <source>添加文件夹时包含子文件夹</source>
        <translation>Add folders with their sub-folders</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="382"/>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="387"/>
        <source>清空列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="508"/>
        <source> 联系我们 : </source>
        <translation> Contact: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="510"/>
        <location filename="../ui/Unit1_FileList.cpp" line="462"/>
        <source>百度搜索:</source>
        <translation>Web search: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="23"/>
        <source>请先勾选需要批量修改的信息！</source>
        <translation>Tick the fields to copy first.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="27"/>
        <source>确定要用当前歌曲的</source>
        <translation>Copy the current song's </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="29"/>
        <source>［歌手］</source>
        <translation>[artist]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="31"/>
        <source>［专辑］</source>
        <translation>[album]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="33"/>
        <source>［年份］</source>
        <translation>[year]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="35"/>
        <source>［说明］</source>
        <translation>[comment]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="36"/>
        <source>信息批量修改选中文件的相关信息吗？</source>
        <translation>into every checked file?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="149"/>
        <source>音轨</source>
        <translation>Track</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="149"/>
        <source>流派</source>
        <translation>Genre</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="59"/>
        <source>%1：%2 → %3</source>
        <translation>%1: %2 → %3</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="62"/>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="83"/>
        <location filename="../ui/Unit1_Editor.cpp" line="47"/>
        <location filename="../ui/Unit1_Editor.cpp" line="159"/>
        <location filename="../ui/Unit1_FileList.cpp" line="248"/>
        <location filename="../ui/Unit1_FileList.cpp" line="254"/>
        <location filename="../ui/Unit1_FileList.cpp" line="345"/>
        <location filename="../ui/Unit1_FileList.cpp" line="521"/>
        <location filename="../ui/Unit1_FileList.cpp" line="570"/>
        <location filename="../ui/Unit1_Rename.cpp" line="116"/>
        <location filename="../ui/Unit1_Rename.cpp" line="130"/>
        <location filename="../ui/Unit1_Repair.cpp" line="78"/>
        <location filename="../ui/Unit1_Repair.cpp" line="89"/>
        <location filename="../ui/Unit1_Undo.cpp" line="127"/>
        <location filename="../ui/Unit1_Undo.cpp" line="176"/>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Editor.cpp" line="80"/>
        <source>“%1”的修改还没有保存。</source>
        <translation>The changes to “%1” are not saved yet.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Editor.cpp" line="133"/>
        <source>保存对“%1”的修改吗？</source>
        <translation>Save the changes to “%1”?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="44"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Editor.cpp" line="186"/>
        <source>ID3v1 标签只能保存 %1 个字节：将保存前 %2 个字符</source>
        <translation>An ID3v1 tag holds %1 bytes here: the first %2 characters will be saved</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="91"/>
        <source>
……（另有 %1 个）</source>
        <translation>&#xa;... (%1 more)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="229"/>
        <source>%1 首，已勾选 %2 首</source>
        <translation>%1 songs, %2 ticked</translation>
    </message>
    <message>
        <location filename="../ui/SongListModel.cpp" line="100"/>
        <source>文字编码由程序推测：%1</source>
        <translation>Encoding guessed by SongTidy: %1</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="35"/>
        <source>其实是 %1 文件，不是文件名所说的 %2 文件</source>
        <translation>Really %1, not %2 as its name says</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="31"/>
        <source>不是本程序能读的歌曲文件</source>
        <translation>Not a kind of song file this program reads</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="29"/>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="33"/>
        <source>不是 %1 文件</source>
        <translation>Not a valid %1 file</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="38"/>
        <source>保存时文件被其他程序改动，未保存</source>
        <translation>Another program changed the file during the save; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="40"/>
        <source>文件是只读的，未保存</source>
        <translation>The file is read-only; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="42"/>
        <source>文件读取出错：文件不完整或已损坏</source>
        <translation>Stream read error: the file is cut short or damaged</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="44"/>
        <source>文件写入出错</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="46"/>
        <source>ID3v2 标签已损坏</source>
        <translation>Malformed ID3v2 tag</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="48"/>
        <source>文件结构已损坏，未保存</source>
        <translation>The file's structure is damaged; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="59"/>
        <source>音轨和碟号只能是数字，如 3 或 3/12</source>
        <translation>Track and disc must be numbers, as 3 or 3/12</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="57"/>
        <source>网址只能含西文字母、数字和符号，未保存</source>
        <translation>A web address holds only Latin-1 characters; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="50"/>
        <source>“%1”太长：这种文件的这一项最多 %2 字节，未保存</source>
        <translation>“%1” is too long: this kind of file holds at most %2 bytes there; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="52"/>
        <source>“%1”太长：这种文件的这一项最多 %2 个字符，未保存</source>
        <translation>“%1” is too long: this kind of file holds at most %2 characters there; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="61"/>
        <source>无法确定文字编码，请选择一种</source>
        <translation>The encoding is unsure; choose one</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="63"/>
        <source>这种文件的标签没有要改的项</source>
        <translation>This kind of file holds none of the fields to change</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="65"/>
        <source>无需改动</source>
        <translation>Already as asked</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="67"/>
        <source>新名字所需的信息为空，跳过</source>
        <translation>Skipped: a text the new name needs is empty</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="71"/>
        <source>与本批另一文件同名</source>
        <translation>Another file of this batch wants the same name</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="73"/>
        <source>不是有效的文件名</source>
        <translation>Not a valid file name</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="75"/>
        <source>文件名不能含有“/”</source>
        <translation>A file name cannot hold “/”</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="77"/>
        <source>文件名过长</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="79"/>
        <source>文件名不能含有控制字符</source>
        <translation>A file name cannot hold control characters</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="81"/>
        <source>文件已不存在</source>
        <translation>The file is gone</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="83"/>
        <source>文件在列出后被其他程序改动，请重新添加</source>
        <translation>Changed by another program since it was listed; add it again</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="86"/>
        <source>它的 FILE 行所指文件的名字是旧编码，请先修复文件名</source>
        <translation>Its FILE line names a file whose name is in the old encoding: repair the names first</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="88"/>
        <source>图片超过这种文件能容纳的 16 MiB</source>
        <translation>the picture is larger than the 16 MiB this kind of file holds</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="90"/>
        <source>暂不能写入这种文件的图片</source>
        <translation>this program does not write this kind of file's pictures yet</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="92"/>
        <source>原有封面的像素更多，保留</source>
        <translation>its cover has more pixels; kept</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="94"/>
        <source>所在文件夹里没有封面图片</source>
        <translation>its folder has no cover image</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="271"/>
        <source>已完成 %1 个。</source>
        <translation>%1 done.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="274"/>
        <source>已完成 %1 个，%2 个未完成：
</source>
        <translation>%1 done, %2 not done:&#xa;</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="429"/>
        <source>文件错误！%1 个文件无法读取：
</source>
        <translation>File error! %1 files could not be read:&#xa;</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="431"/>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="507"/>
        <source>请选择MP3,WMA目录</source>
        <translation>Choose a folder of MP3 and WMA files</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="26"/>
        <source>确定要按指定规则更改选中的文件名吗？</source>
        <translation>Rename the checked files by the chosen rule?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="54"/>
        <source>选中的文件名都不需要修复。</source>
        <translation>None of the checked files has a name to repair.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="58"/>
        <source>确定要把 %1 个文件名改为 Unicode（UTF-8）吗？</source>
        <translation>Rename %1 files to the Unicode (UTF-8) form of their names?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="59"/>
        <source>确定要把 %1 个文件名和 %2 个文件夹名改为 Unicode（UTF-8）吗？</source>
        <translation>Rename %1 files and %2 folders to the Unicode (UTF-8) form of their names?</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="69"/>
        <source>已有同名文件</source>
        <translation>A file of that name exists</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="68"/>
        <source>选中的文件没有需要修复的乱码。</source>
        <translation>None of the checked files has garbled texts to repair.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="86"/>
        <source>（%1，加上 ID3v2.3 标签）</source>
        <translation> (%1, new ID3v2.3 tag)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="86"/>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="105"/>
        <source>不确定，可选 %1：</source>
        <translation>Unsure; as %1: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="118"/>
        <source>（找不到这个文件）</source>
        <translation> (no such file)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="129"/>
        <source>ID3v1 标签：ID3v2 标签已有它的全部文字</source>
        <translation>ID3v1 tag: the ID3v2 tag holds all of its texts</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="136"/>
        <source>确定要处理 %1 个文件的 ID3v1 标签吗？</source>
        <translation>Handle the ID3v1 tags of %1 files?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="137"/>
        <source>确定要修复 %1 个文件的乱码吗？</source>
        <translation>Repair the garbled texts of %1 files?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="142"/>
        <source>删除这 %1 个文件的 ID3v1 标签（只读 ID3v1 的老播放器将看不到文字）</source>
        <translation>Remove the ID3v1 tags of these %1 files (old players that read only ID3v1 will show no texts)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="28"/>
        <source>无法写入撤销记录（%1）：%2
没有改动任何文件。</source>
        <translation>The undo journal (%1) cannot be written: %2&#xa;No file was changed.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="34"/>
        <source>改动未能写入磁盘：%1</source>
        <translation>The changes could not be flushed to disk: %1</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="96"/>
        <source>之后又被改动过，未撤销</source>
        <translation>Changed again since; not undone</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="98"/>
        <source>原来的名字已被另一文件占用</source>
        <translation>Another file has its old name now</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="100"/>
        <source>旧标签未能记下，无法撤销</source>
        <translation>Its old tags were not kept; cannot undo</translation>
    </message>
    <message>
        <location filename="../ui/Reasons.cpp" line="102"/>
        <source>文件是只读的，未撤销</source>
        <translation>The file is read-only; not undone</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="84"/>
        <source>没有可以撤销的操作。</source>
        <translation>There is nothing to undo.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="90"/>
        <source>确定要撤销“%1”（%2 个文件）吗？</source>
        <translation>Undo “%1” (%2 files)?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="91"/>
        <source>确定要撤销“%1”（%2 个文件、%3 个文件夹）吗？</source>
        <translation>Undo “%1” (%2 files, %3 folders)?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="101"/>
        <source>撤销记录无法读取，已放在一边；没有改动任何文件。</source>
        <translation>The undo record cannot be read and was set aside; no file was changed.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="134"/>
        <source>已撤销“%1”：%2 个文件已恢复。</source>
        <translation>Undid “%1”: %2 files restored.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="135"/>
        <source>已撤销“%1”：%2 个文件、%3 个文件夹已恢复。</source>
        <translation>Undid “%1”: %2 files and %3 folders restored.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="144"/>
        <source>有的文件暂时无法访问或写入，撤销记录已保留，可以稍后再次撤销。</source>
        <translation>Some files could not be reached or written; the batch is kept and can be undone again once they can be.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="160"/>
        <source>有 %1 条撤销记录无法读取，已放在一边（%2）；这些操作不能再撤销。</source>
        <translation>%1 undo records cannot be read and were set aside (%2); those batches cannot be undone.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Undo.cpp" line="165"/>
        <source>上次的“%1”（%2 个文件）没有做完：程序被中断了。
要撤销它吗？选“否”保留已做的改动。</source>
        <translation>The last “%1” (%2 files) did not finish: the program was stopped.&#xa;Undo it? “No” keeps what it did.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Covers.cpp" line="25"/>
        <source>无封面</source>
        <translation>No cover</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Covers.cpp" line="42"/>
        <source>封面损坏</source>
        <translation>Damaged cover</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Covers.cpp" line="43"/>
        <source>封面图片无法显示（%1）；共 %2 张图片</source>
        <translation>The cover cannot be shown (%1); %2 pictures in all</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Covers.cpp" line="50"/>
        <source>封面：%1 × %2 像素，%3；共 %4 张图片</source>
        <translation>Cover: %1 × %2 pixels, %3; %4 pictures in all</translation>
    </message>
</context>
<context>
    <name>platform</name>
    <message>
        <location filename="../platform/Application.cpp" line="31"/>
        <source>青柚MP3批量更名</source>
        <translation>SongTidy </translation>
    </message>
    <message>
        <location filename="../ui/PlanPreview.cpp" line="82"/>
        <location filename="../platform/MessageBoxes.cpp" line="21"/>
        <location filename="../platform/MessageBoxes.cpp" line="28"/>
        <source>系统询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <location filename="../platform/MessageBoxes.cpp" line="30"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../platform/MessageBoxes.cpp" line="31"/>
        <source>放弃</source>
        <translation>Discard</translation>
    </message>
    <message>
        <location filename="../platform/MessageBoxes.cpp" line="32"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../platform/MessageBoxes.cpp" line="49"/>
        <source>系统提示</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>platform::NoticePopup</name>
    <message>
        <location filename="../platform/NoticePopup.h" line="36"/>
        <source>版本提醒</source>
        <translation>New version</translation>
    </message>
    <message>
        <location filename="../platform/NoticePopup.h" line="37"/>
        <source>发现新版本点击下载</source>
        <translation>A new version is out: click to download</translation>
    </message>
</context>
</TS>
