#!/usr/bin/env bash
# Composes preview sheets of the skin: the wizard pages and dialogs as the installer lays
# them out (controls, texts and colours at their places), buttons drawn the way the
# installer draws them (blended onto white, then pure white left out).
# Usage: tools/skin_preview.sh [OUTDIR]   (default /tmp/skin_preview; nothing is committed)
# Texts use WenQuanYi Micro Hei in place of the Windows UI font, so widths differ a little.
set -euo pipefail
. "$(dirname "$0")/require.sh"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
require convert:imagemagick "$font:fonts-wqy-microhei"
skin="$(cd "$(dirname "$0")/../resources/skin" && pwd)"
dir=${1:-/tmp/skin_preview}
mkdir -p "$dir"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

# cell IMG INDEX W H DEST
cell() { convert "$1" -crop "$3x$4+$(($2 * $3))+0" +repage "$5"; }

# picture PAGE IMG X Y: alpha picture blended over the page
picture() { convert "$1" "$2" -geometry "+$3+$4" -compose Over -composite "$1"; }

# keyed PAGE IMG X Y: the button way: blended onto white, pure white not drawn
keyed() {
    convert "$2" -background white -flatten -transparent 'rgb(255,255,255)' "$t/k.png"
    picture "$1" "$t/k.png" "$3" "$4"
}

# pbutton PAGE IMG X Y W H STATE
pbutton() { cell "$2" "$7" "$5" "$6" "$t/cell.png"; keyed "$1" "$t/cell.png" "$3" "$4"; }

# text PAGE X Y SIZE COLOUR TEXT [WEIGHTSTROKE]: text whose top-left is at (X,Y)
text() {
    convert "$1" -font "$font" -pointsize "$4" -fill "$5" -stroke "${7:-none}" -strokewidth 0.5 \
        -gravity NorthWest -annotate "+$2+$3" "$6" "$1"
}

# centred PAGE L T R B SIZE COLOUR TEXT [STROKE]: single line centred in a rectangle
centred() {
    local w=$(($4 - $2)) h=$(($5 - $3))
    convert -size "${w}x${h}" xc:none -font "$font" -pointsize "$6" -fill "$7" \
        -stroke "${9:-none}" -strokewidth 0.5 -gravity center -annotate +0+0 "$8" "$t/txt.png"
    picture "$1" "$t/txt.png" "$2" "$3"
}

# check PAGE X Y W H CAPTION STATE: the check box way (box at (0,1), black caption on white)
check() {
    cell "$skin/208.png" "$7" 13 13 "$t/box.png"
    convert -size "$4x$5" xc:white "$t/box.png" -geometry +0+1 -composite \
        -font "$font" -pointsize 12 -fill black -gravity NorthWest -annotate +17+0 "$6" \
        -transparent 'rgb(255,255,255)' "$t/cb.png"
    picture "$1" "$t/cb.png" "$2" "$3"
}

zoom() { convert "$1" -filter point -resize 200% "$2"; }

# ---------------------------------------------------------------- first page
first() { # STATE DEST
    local p=$2 s=$1 path='C:\\Program Files (x86)\\Velora' w
    cp "$skin/201.png" "$p"
    picture "$p" "$skin/202.png" 13 13
    picture "$p" "$skin/227.png" 155 97
    pbutton "$p" "$skin/206.png" 174 193 204 66 "$s"
    pbutton "$p" "$skin/207.png" 480 13 30 20 "$s"
    pbutton "$p" "$skin/205.png" 510 13 30 20 "$s"
    check "$p" 16 368 90 17 "已阅读并同意" 1
    convert -size 52x17 xc:white -font "$font" -pointsize 12 -fill 'rgb(90,160,90)' \
        -gravity NorthWest -annotate +0+0 "许可协议" -transparent 'rgb(255,255,255)' "$t/lic.png"
    picture "$p" "$t/lic.png" 111 368
    w=$(convert -font "$font" -pointsize 12 label:"$path" -format %w info:)
    centred "$p" $((234 - w / 2)) 284 $((235 + w / 2)) 301 12 'rgb(122,122,122)' "$path"
    pbutton "$p" "$skin/209.png" $((w / 2 + 244)) 280 73 24 "$s"
    centred "$p" 415 370 530 385 12 'rgb(122,122,122)' "morva 出品"
    centred "$p" 310 370 410 385 12 'rgb(150,150,150)' "Velora科技荣誉出品" 'rgb(150,150,150)'
}
first 0 "$t/p1.png"; zoom "$t/p1.png" "$dir/first_page.png"
first 1 "$t/p1h.png"; zoom "$t/p1h.png" "$dir/first_page_hover.png"

# ---------------------------------------------------------------- custom page
second() { # STATE DEST
    local p=$2 s=$1
    cp "$skin/201.png" "$p"
    picture "$p" "$skin/210.png" 110 145
    text "$p" 50 150 16 'rgb(41,57,85)' "安装到:"
    picture "$p" "$skin/202.png" 13 13
    pbutton "$p" "$skin/207.png" 480 13 30 20 "$s"
    pbutton "$p" "$skin/205.png" 510 13 30 20 "$s"
    pbutton "$p" "$skin/212.png" 350 230 144 48 "$s"
    pbutton "$p" "$skin/211.png" 421 145 76 32 "$s"
    check "$p" 105 215 135 15 "自动创建快捷方式" 1
    check "$p" 105 240 135 15 "开机自动运行" 0
    convert -size 294x23 xc:white -font "$font" -pointsize 16 -fill 'rgb(41,57,85)' \
        -gravity West -annotate +1+0 'C:\\Program Files (x86)\\Velora' "$t/edit.png"
    picture "$p" "$t/edit.png" 118 152
    pbutton "$p" "$skin/214.png" 20 360 50 25 "$s"
}
second 0 "$t/p2.png"; zoom "$t/p2.png" "$dir/custom_page.png"
second 1 "$t/p2h.png"; zoom "$t/p2h.png" "$dir/custom_page_hover.png"

# ---------------------------------------------------------------- progress page
third() { # PERCENT HEADX HEADFRAME DEST
    local p=$4 pc=$1 hx=$2 fr=$3 x
    cp "$skin/201.png" "$p"
    picture "$p" "$skin/213.png" 25 340
    convert "$p" "$skin/218.png" -geometry +26+341 -composite "$p"
    text "$p" 85 275 22 'rgb(200,225,200)' "%"
    text "$p" 25 310 13 'rgb(200,225,200)' "正在为您安装Velora"
    picture "$p" "$skin/202.png" 13 13
    picture "$p" "$skin/226.png" 30 100
    x=40; [ $((pc / 10)) -eq 0 ] || x=20; [ $((pc / 100)) -eq 0 ] || x=0
    text "$p" $((25 + x)) 270 30 'rgb(200,225,200)' "$pc"
    if [ "$hx" -gt 500 ]; then
        convert "$p" \( "$skin/219.png" -scale '490x13!' \) -geometry +31+341 -composite \
            "$skin/220.png" -geometry +519+341 -composite "$p"
    else
        [ "$hx" -le 31 ] || convert "$p" \( "$skin/219.png" -scale "$((hx - 31))x13!" \) \
            -geometry +31+341 -composite "$p"
        convert "$p" "$skin/$((221 + fr)).png" -geometry "+$hx+341" -composite "$p"
    fi
}
third 42 240 2 "$t/p3.png"; zoom "$t/p3.png" "$dir/progress_page.png"
third 100 517 0 "$t/p3d.png"; zoom "$t/p3d.png" "$dir/progress_page_done.png"
third 0 31 1 "$t/p3z.png"
convert "$t/p3z.png" -crop 550x60+0+300 +repage "$t/strip0.png"
convert "$t/p3d.png" -crop 550x60+0+300 +repage "$t/strip1.png"
for f in 0 1 2; do
    third 42 240 $f "$t/pf.png"; convert "$t/pf.png" -crop 120x30+180+330 +repage -filter point -resize 400% "$t/head$f.png"
done
convert "$t/strip0.png" "$t/strip1.png" -append -filter point -resize 200% "$dir/progress_bar_ends.png"
convert "$t/head0.png" "$t/head1.png" "$t/head2.png" -append "$dir/progress_head_frames.png"

# ---------------------------------------------------------------- dialogs
desk() { convert -size "$1" gradient:'rgb(70,90,120)-rgb(150,160,170)' "$2"; }
dialog() { # KIND STATE DEST
    local p=$3 s=$2
    convert "$skin/215.png" -alpha off "$p"   # the dialog shows the stored colours
    case $1 in
        quit)
            text "$p" 70 40 14 'rgb(13,150,13)' "您确定取消安装Velora吗？"
            pbutton "$p" "$skin/217.png" 70 80 72 26 "$s"
            pbutton "$p" "$skin/216.png" 160 80 72 26 "$s" ;;
        yesno)
            centred "$p" 30 25 270 45 14 'rgb(13,150,13)' "安装程序检测到Velora正在运行"
            centred "$p" 30 45 270 65 14 'rgb(13,150,13)' "是否关闭程序继续安装？"
            pbutton "$p" "$skin/228.png" 70 100 72 26 "$s"
            pbutton "$p" "$skin/229.png" 160 100 72 26 "$s" ;;
        ok)
            centred "$p" 30 25 270 45 14 'rgb(13,150,13)' "磁盘空间不够"
            centred "$p" 30 45 270 65 14 'rgb(13,150,13)' "请选择其它安装路径"
            centred "$p" 30 65 270 85 14 'rgb(13,150,13)' "确保磁盘有42M的空间"
            pbutton "$p" "$skin/230.png" 114 100 72 26 "$s" ;;
    esac
    # window shape: cut corners
    convert "$p" \( -size 300x150 xc:black -fill white \
        -draw "polygon 0,2 2,0 298,0 300,2 300,147 297,150 3,150 0,147" \) \
        -alpha off -compose CopyOpacity -composite "$p"
}
desk 340x190 "$t/desk.png"
for k in quit yesno ok; do
    for s in 0 1; do
        dialog $k $s "$t/dlg.png"
        convert "$t/desk.png" "$t/dlg.png" -geometry +20+20 -composite "$t/dlg_${k}_$s.png"
    done
    convert "$t/dlg_${k}_0.png" "$t/dlg_${k}_1.png" +append "$t/dlg_$k.png"
done
convert "$t/dlg_quit.png" "$t/dlg_yesno.png" "$t/dlg_ok.png" -append -filter point -resize 200% "$dir/dialogs.png"

# finish notice at 60 % over a desktop
desk 346x133 "$t/desk2.png"
convert "$skin/225.png" -alpha off \( -size 306x93 xc:black -fill white \
    -draw "polygon 0,2 2,0 304,0 306,2 306,91 304,93 2,93 0,91" \) -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.6 +channel "$t/fin.png"
convert "$t/desk2.png" "$t/fin.png" -geometry +20+20 -compose Over -composite \
    -filter point -resize 200% "$dir/finish.png"

# compact setup dialog
setup() { # STATE DEST
    local p=$2 s=$1
    convert "$skin/233.jpg" "$p"
    pbutton "$p" "$skin/235.png" 370 1 29 29 "$s"
    cell "$skin/234.bmp" "$s" 146 46 "$t/sb.png"
    keyed "$p" "$t/sb.png" 127 200
    cell "$skin/208.png" 1 13 13 "$t/box.png"
    convert -size 173x16 xc:'rgb(17,30,38)' "$t/box.png" -geometry +0+3 -composite \
        -font "$font" -pointsize 12 -fill 'rgb(240,240,240)' -gravity NorthWest \
        -annotate +17+0 "生成桌面图标和任务栏图标" "$t/cb2.png"
    convert "$p" "$t/cb2.png" -geometry +116+260 -composite "$p"
}
setup 0 "$t/s0.png"; setup 1 "$t/s1.png"
convert "$t/s0.png" "$t/s1.png" +append -filter point -resize 200% "$dir/setup.png"

# every two-cell image, both cells, on a neutral checker, 3x
for id in 205 206 207 209 211 212 214 216 217 228 229 230; do
    convert "$skin/$id.png" -background 'rgb(255,0,255)' -flatten -filter point -resize 300% "$t/b$id.png"
done
convert "$t"/b2*.png -background "rgb(90,90,90)" -gravity NorthWest -splice 0x6 -append "$dir/buttons.png"
convert "$skin/208.png" -filter point -resize 800% "$dir/checkbox.png"
convert "$skin/202.png" "$skin/227.png" "$skin/226.png" -background "rgb(255,0,255)" -gravity NorthWest \
    -splice 0x6 -append "$dir/pictures.png"
ls "$dir"
