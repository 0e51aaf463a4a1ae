# bash completion for quorvex-batch
_quorvex_batch() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --symbol-size) mapfile -t COMPREPLY < <(compgen -W "4 8 16" -- "$cur"); return ;;
        --brightness|--final-size) mapfile -t COMPREPLY < <(compgen -W "1 2 4" -- "$cur"); return ;;
        --format) mapfile -t COMPREPLY < <(compgen -W "jpg png ppm bmp" -- "$cur"); return ;;
        --quality|--seed|-j|--jobs) return ;;
        --sheets|--out-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        -o|--output) mapfile -t COMPREPLY < <(compgen -f -X '!*.@(jpg|jpeg|png|ppm|bmp|JPG|JPEG|PNG|PPM|BMP)' -- "$cur")
                     mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur"); return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--output --out-dir --format --symbol-size --brightness --final-size
            --quality --sheets --seed --jobs --quiet --help --version -o -j -q -h" -- "$cur")
        return
    fi
    local pictures='!*.@(bmp|ico|emf|wmf|jpg|jpeg|png|webp|tif|tiff|gif|heic|heif|avif|ppm|pgm|pbm|pnm|pam)'
    mapfile -t COMPREPLY < <(compgen -f -X "$pictures" -- "$cur"; compgen -f -X "${pictures^^}" -- "$cur"; compgen -d -- "$cur")
}
shopt -s extglob
complete -o filenames -F _quorvex_batch quorvex-batch
