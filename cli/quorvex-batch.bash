# bash completion for quorvex-batch
_quorvex_batch() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --symbol-size) mapfile -t COMPREPLY < <(compgen -W "4 8 16" -- "$cur"); return ;;
        --brightness|--final-size) mapfile -t COMPREPLY < <(compgen -W "1 2 4" -- "$cur"); return ;;
        --format) mapfile -t COMPREPLY < <(compgen -W "jpg png ppm bmp mp4 mov mkv webm gif webp" -- "$cur"); return ;;
        --video-codec) mapfile -t COMPREPLY < <(compgen -W "libx264 libx265 libvpx-vp9 libaom-av1 ffv1 mpeg4" -- "$cur"); return ;;
        --preset) mapfile -t COMPREPLY < <(compgen -W "ultrafast superfast veryfast faster fast medium slow slower veryslow" -- "$cur"); return ;;
        --quality|--seed|-j|--jobs|--crf) return ;;
        --sheets|--out-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        -o|--output) mapfile -t COMPREPLY < <(compgen -f -X '!*.@(jpg|jpeg|png|ppm|bmp|mp4|mov|mkv|webm|gif|webp)' -- "$cur"
                                            compgen -f -X '!*.@(JPG|JPEG|PNG|PPM|BMP|MP4|MOV|MKV|WEBM|GIF|WEBP)' -- "$cur")
                     mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur"); return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--output --out-dir --format --symbol-size --brightness --final-size
            --quality --sheets --seed --video-codec --crf --preset --no-audio --steady --jobs --quiet --help --version
            -o -j -q -h" -- "$cur")
        return
    fi
    local pictures='!*.@(bmp|ico|emf|wmf|jpg|jpeg|png|apng|webp|tif|tiff|gif|heic|heif|avif|ppm|pgm|pbm|pnm|pam|mp4|m4v|mov|mkv|webm|avi|mpg|mpeg|ts|m2ts|ogv|flv|wmv|3gp)'
    mapfile -t COMPREPLY < <(compgen -f -X "$pictures" -- "$cur"; compgen -f -X "${pictures^^}" -- "$cur"; compgen -d -- "$cur")
}
shopt -s extglob
complete -o filenames -F _quorvex_batch quorvex-batch
