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
    <name>TForm1</name>
    <message>
        <location filename="../ui/Unit1.cpp" line="104"/>
        <source>青柚MP3批量更名</source>
        <translation>SongTidy </translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="109"/>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="109"/>
        <source>歌曲标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="109"/>
        <location filename="../ui/Unit1.cpp" line="232"/>
        <source>歌手</source>
        <translation>Artist</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="109"/>
        <source>路径</source>
        <translation>Folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="109"/>
        <location filename="../ui/Unit1.cpp" line="233"/>
        <source>专辑</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="137"/>
        <source>歌曲信息</source>
        <translation>Song information</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="146"/>
        <location filename="../ui/Unit1.cpp" line="269"/>
        <location filename="../ui/Unit1_FileList.cpp" line="334"/>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="147"/>
        <location filename="../ui/Unit1.cpp" line="270"/>
        <source>添加文件夹</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="148"/>
        <location filename="../ui/Unit1_Batch.cpp" line="43"/>
        <source>批量修改</source>
        <translation>Batch edit</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="149"/>
        <source>修改信息</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="150"/>
        <location filename="../ui/Unit1_Rename.cpp" line="41"/>
        <source>文件改名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="158"/>
        <location filename="../ui/Unit1.cpp" line="162"/>
        <location filename="../ui/Unit1.cpp" line="278"/>
        <source>百度搜索</source>
        <translation>Web search</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="166"/>
        <source>  青柚在线出品</source>
        <translation>  SongTidy</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="182"/>
        <source>标题:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="183"/>
        <source>歌手:</source>
        <translation>Artist:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="184"/>
        <source>专辑:</source>
        <translation>Album:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="185"/>
        <source>年份:</source>
        <translation>Year:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="186"/>
        <source>说明:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="187"/>
        <source>音轨:</source>
        <translation>Track:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="188"/>
        <source>流派:</source>
        <translation>Genre:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="189"/>
        <source>用户网址:</source>
        <translation>Link:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="190"/>
        <source>版权:</source>
        <translation>©:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="191"/>
        <source>网址:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="192"/>
        <source>编码:</source>
        <translation>Enc.:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="193"/>
        <source>版本:</source>
        <translation>Ver.:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="194"/>
        <source>路径:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="195"/>
        <source>歌词:</source>
        <translation>Lyrics</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="212"/>
        <source>作曲家:</source>
        <translation>Comp.:</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="218"/>
        <source>批量修改信息</source>
        <translation>Fields to copy</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="225"/>
        <source>批量改名规则</source>
        <translation>Rename rule</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="234"/>
        <source>年份</source>
        <translation>Year</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="235"/>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="243"/>
        <source>歌手+歌曲标题: “白云朵 - 忐忑.mp3”</source>
        <translation>Artist + title: “Artist - Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="244"/>
        <source>歌曲标题+歌手: “忐忑 - 白云朵.mp3”</source>
        <translation>Title + artist: “Title - Artist.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="245"/>
        <source>歌手+(序号)+歌曲标题: “白云朵 - (1)忐忑.mp3”</source>
        <translation>Artist + (number) + title: “Artist - (1)Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="246"/>
        <source>专辑+歌曲标题: “夜雪 - 忐忑.mp3”</source>
        <translation>Album + title: “Album - Title.mp3”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="273"/>
        <source>打开文件所在路径 </source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="275"/>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="276"/>
        <source>文件属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="279"/>
        <location filename="../ui/Unit1_Repair.cpp" line="81"/>
        <source>修复乱码</source>
        <translation>Repair garbled Chinese</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="281"/>
        <source>清空列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="392"/>
        <source> 联系我们 : </source>
        <translation> Contact: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp" line="394"/>
        <location filename="../ui/Unit1_FileList.cpp" line="376"/>
        <source>百度搜索:</source>
        <translation>Web search: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="20"/>
        <source>请先勾选需要批量修改的信息！</source>
        <translation>Tick the fields to copy first.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="24"/>
        <source>确定要用当前歌曲的</source>
        <translation>Copy the current song's </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="26"/>
        <source>［歌手］</source>
        <translation>[artist]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="28"/>
        <source>［专辑］</source>
        <translation>[album]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="30"/>
        <source>［年份］</source>
        <translation>[year]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="32"/>
        <source>［说明］</source>
        <translation>[comment]</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="33"/>
        <source>信息批量修改选中文件的相关信息吗？</source>
        <translation>into every checked file?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Batch.cpp" line="100"/>
        <location filename="../ui/Unit1_Editor.cpp" line="98"/>
        <location filename="../ui/Unit1_FileList.cpp" line="318"/>
        <location filename="../ui/Unit1_FileList.cpp" line="440"/>
        <location filename="../ui/Unit1_Rename.cpp" line="72"/>
        <location filename="../ui/Unit1_Repair.cpp" line="97"/>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Editor.cpp" line="38"/>
        <source>确定要保存更改后的信息吗？</source>
        <translation>Save the changed information?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Editor.cpp" line="139"/>
        <source>ID3v1 标签只能保存 %1 个字节：将保存前 %2 个字符</source>
        <translation>An ID3v1 tag holds %1 bytes here: the first %2 characters will be saved</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="82"/>
        <source>
……（另有 %1 个）</source>
        <translation>&#xa;... (%1 more)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="190"/>
        <source>不是 MP3 文件</source>
        <translation>Not an MP3 file</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="190"/>
        <source>不是 WMA 文件</source>
        <translation>Not a WMA file</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="192"/>
        <source>保存时文件被其他程序改动，未保存</source>
        <translation>Another program changed the file during the save; not saved</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="198"/>
        <source>已完成 %1 个。</source>
        <translation>%1 done.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="201"/>
        <source>已完成 %1 个，%2 个未完成：
</source>
        <translation>%1 done, %2 not done:&#xa;</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="349"/>
        <source>文件错误！%1 个文件无法读取：
</source>
        <translation>File error! %1 files could not be read:&#xa;</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="351"/>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_FileList.cpp" line="428"/>
        <source>请选择MP3,WMA目录</source>
        <translation>Choose a folder of MP3 and WMA files</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="36"/>
        <source>确定要按指定规则更改选中的文件名吗？</source>
        <translation>Rename the checked files by the chosen rule?</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="69"/>
        <source>已有同名文件</source>
        <translation>A file of that name exists</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="73"/>
        <source>选中的文件没有需要修复的乱码。</source>
        <translation>None of the checked files has garbled texts to repair.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Repair.cpp" line="76"/>
        <source>确定要修复 %1 个文件的乱码吗？</source>
        <translation>Repair the garbled texts of %1 files?</translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="22"/>
        <source>不是有效的文件名</source>
        <translation>Not a valid file name</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="23"/>
        <source>文件名不能含有“/”</source>
        <translation>A file name cannot hold “/”</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="24"/>
        <source>文件名过长</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <location filename="../ui/Unit1_Rename.cpp" line="25"/>
        <source>文件名不能含有控制字符</source>
        <translation>A file name cannot hold control characters</translation>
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
        <location filename="../platform/MessageBoxes.cpp" line="9"/>
        <source>系统询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <location filename="../platform/MessageBoxes.cpp" line="17"/>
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
