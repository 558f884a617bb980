# bash completion for pdfseal
_pdfseal() {
  local cur prev words cword
  _init_completion || return
  local commands="info hash count verify list merge stamp sign merge-by-name append copy-seals config help"
  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${words[1]}
  case $prev in
    --image)
      _filedir '@(bmp|BMP|png|PNG|jpg|JPG|jpeg|JPEG)'
      return
      ;;
    --p12)
      _filedir '@(p12|P12|pfx|PFX)'
      return
      ;;
    --key | --cert | --password-file | --passphrase-file | -o | --output | --trust)
      _filedir
      return
      ;;
    --trust-dir)
      _filedir -d
      return
      ;;
    --units)
      COMPREPLY=($(compgen -W "pt mm in" -- "$cur"))
      return
      ;;
    --digest)
      COMPREPLY=($(compgen -W "sha1 sha256 sha384 sha512" -- "$cur"))
      return
      ;;
    --layout)
      COMPREPLY=($(compgen -W "all odd even" -- "$cur"))
      return
      ;;
    --page | --pages | --x | --y | --width | --height | --rect | --straddle | --id | --name | \
      --user | --signdat | --cert-text | --signer | --reason | --location | --field | --iterations)
      return
      ;;
  esac
  local options="--help"
  case $command in
    info | hash | count | list) options+=" --json" ;;
    verify) options+=" --json --trust --trust-dir --trust-system --details" ;;
    merge | merge-by-name | append | copy-seals) options+=" -o --output --force" ;;
    stamp)
      options+=" --image --page --x --y --width --height --rect --units --allow-outside
        --straddle --layout --pages --id --name --user --signdat --cert-text --cert --key --p12
        --password-file -o --output --force"
      ;;
    sign)
      options+=" --p12 --key --cert --password-file --image --page --x --y --width --height
        --rect --units --allow-outside --signer --reason --location --field --certify --rsa-sha1
        --digest --pades -o --output --force"
      ;;
    config)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "encrypt decrypt" -- "$cur"))
        return
      fi
      options+=" -o --output --passphrase-file"
      [[ ${words[2]} == encrypt ]] && options+=" --iterations"
      if [[ $cur != -* ]]; then
        _filedir
        return
      fi
      ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    _filedir '@(pdf|PDF)'
  fi
}
complete -F _pdfseal pdfseal
