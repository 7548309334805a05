#!/bin/sh
# Makes the encrypted workbook fixtures of this folder.
#
# Needs Debian's python3-openpyxl and python3-msoffcrypto-tool (apt-get install) and npm's
# officecrypto-tool installed in a folder outside the checkout (`npm install officecrypto-tool`
# run there makes its node_modules). Run from anywhere:
#   sh tests/data/encrypted/make.sh NODE_MODULES
# Salts and keys are random, so every run gives new encrypted bytes; plain.xlsx is the
# workbook they all hold and decrypt to.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 1 ]; then
  echo "usage: make.sh NODE_MODULES (the node_modules folder that holds officecrypto-tool)" >&2
  exit 2
fi
modules=$(cd "$1" && pwd)
cd "$here"

# 1. The plain workbook: one sheet whose worksheet part is well over 4,096 bytes, so that
#    the zip needs several 4,096-byte segments of the encrypted package.
/usr/bin/python3 - <<'PY'
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
for r in range(1, 301):
    ws.append([(r * 7919 + c * 104729) % 100003 / 7 for c in range(6)])
wb.save("plain.xlsx")
PY

# 2. Encryption by officecrypto-tool: it refuses '' as a password but takes new String('').
NODE_PATH="$modules" node - <<'JS'
const fs = require('fs');
const officeCrypto = require('officecrypto-tool');
const plain = fs.readFileSync('plain.xlsx');
fs.writeFileSync('agile-empty-password.xlsx',
    officeCrypto.encrypt(plain, {password: new String('')}));
fs.writeFileSync('standard-empty-password.xlsx',
    officeCrypto.encrypt(plain, {password: new String(''), type: 'standard'}));
fs.writeFileSync('agile-real-password.xlsx',
    officeCrypto.encrypt(plain, {password: 'sparkline'}));
JS

# 3. Proof by msoffcrypto-tool: the empty-password files decrypt with '' to exactly
#    plain.xlsx, a valid zip; the real-password file, decrypted with '', is no zip.
#    msoffcrypto-tool's load_key takes an empty password for no password, so the key is
#    derived with its own key functions and handed over as the secret key.
/usr/bin/python3 - <<'PY'
import hashlib, io, zipfile
import msoffcrypto
from msoffcrypto.method.ecma376_agile import ECMA376Agile
from msoffcrypto.method.ecma376_standard import ECMA376Standard

def decrypt_empty(name):
    f = msoffcrypto.OfficeFile(open(name, "rb"))
    i = f.info
    if f.type == "agile":
        key = ECMA376Agile.makekey_from_password("", i["passwordSalt"], i["passwordHashAlgorithm"],
            i["encryptedKeyValue"], i["spinValue"], i["passwordKeyBits"])
        ok = ECMA376Agile.verify_password("", i["passwordSalt"], i["passwordHashAlgorithm"],
            i["encryptedVerifierHashInput"], i["encryptedVerifierHashValue"], i["spinValue"],
            i["passwordKeyBits"])
    else:
        h, v = i["header"], i["verifier"]
        key = ECMA376Standard.makekey_from_password("", h["algId"], h["algIdHash"],
            h["providerType"], h["keySize"], v["saltSize"], v["salt"])
        ok = ECMA376Standard.verifykey(key, v["encryptedVerifier"], v["encryptedVerifierHash"])
    f.load_key(secret_key=key)
    out = io.BytesIO()
    f.decrypt(out)
    assert ok, name + ": password check failed but the package decrypted to a zip"
    return f.type, out.getvalue()

plain = open("plain.xlsx", "rb").read()
for name in ("agile-empty-password.xlsx", "standard-empty-password.xlsx"):
    kind, data = decrypt_empty(name)
    assert data == plain, name
    zipfile.ZipFile(io.BytesIO(data)).testzip()
    print(name, kind, "decrypts with '' to plain.xlsx, sha256", hashlib.sha256(data).hexdigest())
try:
    decrypt_empty("agile-real-password.xlsx")
    raise SystemExit("agile-real-password.xlsx decrypted with ''")
except msoffcrypto.exceptions.InvalidKeyError as e:
    # decrypt() itself refuses output that is no zip
    print("agile-real-password.xlsx does not decrypt with '':", e)
PY
sha256sum plain.xlsx > plain.xlsx.sha256
ls -l plain.xlsx agile-empty-password.xlsx standard-empty-password.xlsx agile-real-password.xlsx

# 4. A template with sparkline groups, encrypted with the empty password (agile): the input
#    of the --copy tests for an encrypted template.
NODE_PATH="$modules" node - <<'JS'
const fs = require('fs');
const officeCrypto = require('officecrypto-tool');
fs.writeFileSync('sparklines-agile-empty-password.xlsx',
    officeCrypto.encrypt(fs.readFileSync('../corpus/xlsxwriter-sparkline-looks.xlsx'),
                         {password: new String('')}));
JS
ls -l sparklines-agile-empty-password.xlsx
