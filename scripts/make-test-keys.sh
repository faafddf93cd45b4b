#!/usr/bin/env bash
# Makes throwaway keys and certificates for trying the simulators with the program on this machine:
#   bash scripts/make-test-keys.sh [FOLDER]        (default: ~/.portavia-test-keys)
# The folder is created private (mode 0700) and every file in it is readable by its owner only.
# It refuses to write into a folder that already holds files. What it writes:
#   ca.pem, ca.key            a certificate authority made for the try-out
#   server.pem, server.key    the server program's certificate for 127.0.0.1 and localhost (server_sim)
#   client.pem, client.key    the program's client certificate; the key is encrypted with pass.txt
#   pass.txt                  the client key's pass phrase
#   server-tls.conf           the TLS credentials file the SDK reads (PORTAVIA_SERVER_TLS)
#   sdk-keys.conf             the SDK's key file (PORTAVIA_SDK_KEYS; terminal_sim and server_sim --keys)
#   lan-keys.conf             the same LAN secrets in lan_sim's format (lan_sim --keys)
# These keys match nothing but the simulators: never give them to real devices.
set -euo pipefail

dir=${1:-$HOME/.portavia-test-keys}
umask 077
if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    echo "make-test-keys: $dir already holds files; name an empty or new folder" >&2
    exit 1
fi
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
dir=$(pwd)

# 31 random letters and digits: a pass phrase of the SDK's kind (31 characters and a zero byte).
random_text() {
    local text=""
    while [ ${#text} -lt 31 ]; do
        text+=$(openssl rand -base64 48 | tr -dc 'A-Za-z0-9')
    done
    printf '%s' "${text:0:31}"
}
# The 32 bytes of a text padded with zero bytes, as 64 hexadecimal digits.
text_hex32() {
    local hex
    hex=$(printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n')
    while [ ${#hex} -lt 64 ]; do hex+="00"; done
    printf '%s' "$hex"
}

days=30
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days $days \
    -subj "/CN=Portavia try-out CA" -keyout ca.key -out ca.pem \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# One certificate signed by the CA: name, key file, certificate file, extensions[, key pass phrase file].
issue() {
    local name=$1 key=$2 cert=$3 ext=$4 pass=()
    if [ $# -gt 4 ]; then pass=(-passin "file:$5"); fi
    openssl req -new -key "$key" "${pass[@]}" -subj "/CN=$name" -out request.csr 2>/dev/null
    printf '%b' "$ext" > extensions.cnf
    openssl x509 -req -in request.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days $days -sha256 \
        -extfile extensions.cnf -out "$cert" 2>/dev/null
    rm -f request.csr extensions.cnf ca.srl
}

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out server.key 2>/dev/null
issue localhost server.key server.pem \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"

random_text > pass.txt
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -aes-256-cbc -pass file:pass.txt \
    -out client.key 2>/dev/null
issue "Portavia try-out client" client.key client.pem \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n" pass.txt

cat > server-tls.conf <<EOF
# TLS credentials of the link to the server program (read by the SDK through PORTAVIA_SERVER_TLS).
ca_file          = ca.pem
certificate_file = client.pem
key_file         = client.key
pass_phrase_file = pass.txt
EOF

lan_phrase=$(random_text)
block=$(openssl rand -hex 32)
cat > sdk-keys.conf <<EOF
# Throwaway SDK secrets for the simulators (PORTAVIA_SDK_KEYS); real terminals do not accept them.
builtin_key       = $(text_hex32 "$(random_text)")
lan_passphrase    = $(text_hex32 "$lan_phrase")
packet_passphrase = $(text_hex32 "$(random_text)")
derivation_block  = $block
EOF
cat > lan-keys.conf <<EOF
# The LAN secrets of sdk-keys.conf in lan_sim's format.
LanPassPhrase      = $lan_phrase
KeyDerivationBlock = $block
EOF
chmod 600 ./*

cat <<EOF
Wrote throwaway keys and certificates to $dir (private to you). For the program (not for the
tests, which expect these variables unset):
  export PORTAVIA_SDK_KEYS=$dir/sdk-keys.conf
  export PORTAVIA_SERVER_TLS=$dir/server-tls.conf
Simulators:
  build/sim/server_sim --cert $dir/server.pem --key $dir/server.key --client-ca $dir/ca.pem --keys $dir/sdk-keys.conf
  build/sim/lan_sim --keys $dir/lan-keys.conf
  build/sim/terminal_sim --keys $dir/sdk-keys.conf
EOF
