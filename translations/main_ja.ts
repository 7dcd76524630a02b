<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>App</name>
    <message>
        <source>Open File Location</source>
        <translation>ファイルの場所を開く</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>パスをコピー</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>ゴミ箱に移動</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>名前を変更</translation>
    </message>
    <message>
        <source>Copies from an archive: no trash, no rename</source>
        <translation>アーカイブのコピー: ゴミ箱への移動と名前の変更はできません</translation>
    </message>
</context>
<context>
    <name>PictureBox</name>
    <message>
        <source>%1 x %2 pixels</source>
        <translation>%1 x %2 ピクセル</translation>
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
    <name>UIPageBar</name>
    <message>
        <source>Sort</source>
        <translation>並べ替え</translation>
    </message>
    <message>
        <source>Filter by name</source>
        <translation>名前で絞り込み</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>更新日時</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>昇順</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>降順</translation>
    </message>
    <message>
        <source>Names Under Tiles</source>
        <translation>タイルの下に名前を表示</translation>
    </message>
    <message numerus="yes">
        <source>%n done…</source>
        <translation>
            <numerusform>%n 枚完了…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n pictures</source>
        <translation>
            <numerusform>%n 枚中 %1 枚</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n pictures</source>
        <translation>
            <numerusform>%n 枚</numerusform>
        </translation>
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
    <message>
        <source>A file needs a name</source>
        <translation>ファイル名を入力してください</translation>
    </message>
    <message>
        <source>A name cannot contain &quot;/&quot;</source>
        <translation>名前に &quot;/&quot; は使えません</translation>
    </message>
    <message>
        <source>%1 exists already</source>
        <translation>%1 はすでに存在します</translation>
    </message>
    <message>
        <source>Pictures of an archive are copies in temp/: nothing was moved to the trash</source>
        <translation>アーカイブの画像は temp/ のコピーです: ゴミ箱には移動していません</translation>
    </message>
    <message>
        <source>Could not move to the trash: %1</source>
        <translation>ゴミ箱に移動できませんでした: %1</translation>
    </message>
    <message>
        <source>Pictures of an archive are copies in temp/: they are not renamed</source>
        <translation>アーカイブの画像は temp/ のコピーです: 名前は変更できません</translation>
    </message>
    <message>
        <source>Could not rename %1</source>
        <translation>%1 の名前を変更できませんでした</translation>
    </message>
</context>
</TS>
