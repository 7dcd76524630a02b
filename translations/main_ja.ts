<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>App</name>
    <message>
        <source>Open File Location</source>
        <translation>ファイルの場所を開く</translation>
    </message>
</context>
<context>
    <name>UIFolderView</name>
    <message>
        <source>Drive</source>
        <translation>ドライブ</translation>
    </message>
    <message>
        <source>Favorite</source>
        <translation>お気に入り</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
</context>
<context>
    <name>UIMainCaption</name>
    <message>
        <source>TextLabel</source>
        <translation>テキストラベル</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>進む</translation>
    </message>
    <message>
        <source>Add Favorite</source>
        <translation>お気に入りに追加</translation>
    </message>
    <message>
        <source>AllDirectories</source>
        <translation>全サブフォルダ</translation>
    </message>
    <message>
        <source>Clean Temp</source>
        <translation>一時フォルダを削除</translation>
    </message>
    <message>
        <source>160 pixel</source>
        <translation>160 ピクセル</translation>
    </message>
    <message>
        <source>320 pixel</source>
        <translation>320 ピクセル</translation>
    </message>
    <message>
        <source>480 pixel</source>
        <translation>480 ピクセル</translation>
    </message>
    <message>
        <source>640 pixel</source>
        <translation>640 ピクセル</translation>
    </message>
</context>
<context>
    <name>UIPictureLabel</name>
    <message>
        <source>zip</source>
        <translation>ZIP</translation>
    </message>
</context>
<context>
    <name>UIThumnailView</name>
    <message>
        <source>%p%</source>
        <translation>%p%</translation>
    </message>
</context>
</TS>
