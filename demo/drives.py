"""The demo's drives root: the suite's folders, its INI files, the credentials file of HLVSConst and
the users of the login module. Called by scripts/demo-db with its settings in DEMO_* variables.

INI files are written as the Windows system writes them: code page 949, CR LF line ends. Only the
keys named here are set; every other section and key of an existing file stays, and a file whose
contents would not change is not written again.
"""

import hashlib
import hmac
import os
import stat
import subprocess
import sys
import tempfile

drives = os.environ["DEMO_DRIVES"]
install = os.path.join(drives, "C", "HLV2000")
windows = os.path.join(drives, "C", "Windows")
umask = os.umask(0o022)
os.umask(umask)


def write_if_changed(path, data, mode=None):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                if mode is not None and stat.S_IMODE(os.stat(path).st_mode) != mode:
                    os.chmod(path, mode)
                return
    except FileNotFoundError:
        pass
    # A fresh file of our own beside it, its rights set before a byte of the data is written, then
    # renamed over it: no one else reads the secrets, and no link left in the folder is followed.
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=os.path.dirname(path))
    try:
        os.fchmod(fd, 0o644 & ~umask if mode is None else mode)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def set_ini(path, values):
    """values: [(section, key, value)]. Sections and keys match without regard to case."""
    lines = []
    if os.path.exists(path):
        with open(path, "rb") as f:
            lines = f.read().decode("cp949").replace("\r\n", "\n").replace("\r", "\n").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
    for section, key, value in values:
        start = None
        for i, line in enumerate(lines):
            s = line.strip()
            if s.startswith("[") and s.endswith("]") and s[1:-1].strip().lower() == section.lower():
                start = i
                break
        if start is None:
            if lines and lines[-1].strip() != "":
                lines.append("")
            lines += ["[%s]" % section, "%s=%s" % (key, value)]
            continue
        end = start + 1
        while end < len(lines) and not lines[end].strip().startswith("["):
            end += 1
        for i in range(start + 1, end):
            name, eq, _ = lines[i].partition("=")
            if eq and name.strip().lower() == key.lower():
                lines[i] = "%s=%s" % (name, value)
                break
        else:
            # After the section's last key, before the blank lines that end it.
            at = end
            while at > start + 1 and lines[at - 1].strip() == "":
                at -= 1
            lines.insert(at, "%s=%s" % (key, value))
    write_if_changed(path, ("\r\n".join(lines) + "\r\n").encode("cp949"))


for folder in ("Exe", "Tool", "Log"):
    os.makedirs(os.path.join(install, folder), exist_ok=True)
os.makedirs(windows, exist_ok=True)

set_ini(os.path.join(install, "DBServer.ini"), [
    ("Connection Config", "DBMSKind", "PostgreSQL"),
    ("Connection Config", "PGHostIpAddress", os.environ["DEMO_HOST_IP"]),
    ("Connection Config", "PGHostName", os.environ["DEMO_HOST_NAME"]),
    ("Connection Config", "PGPort", os.environ["DEMO_PORT"]),
])
set_ini(os.path.join(windows, "HLV2000.ini"), [("ISINTERNET", "DO NOT CHECK INTERNET", "1")])
# The chart program's hand-over of a patient under treatment with two diagnoses, and the last
# login.
set_ini(os.path.join(windows, "Doc.ini"), [
    ("LOGIN ID", "LOGIN", "user01"),
    ("PATIENT", "CNO", "0000001"),
    ("DISEASE", "COUNT", "2"),
    ("DISEASE", "CODE0", "J00"),
    ("DISEASE", "KOREAN0", "급성 비인두염[감기]"),
    ("DISEASE", "ENGLISH0", "Acute nasopharyngitis [common cold]"),
    ("DISEASE", "CODE1", "I10"),
    ("DISEASE", "KOREAN1", "본태성(일차성) 고혈압"),
    ("DISEASE", "ENGLISH1", "Essential (primary) hypertension"),
])

# The database credentials in both slots; HLVSConst reads only a file its owner alone may read.
role, password = os.environ["DEMO_ROLE"], os.environ["DEMO_ROLE_PASSWORD"]
cred = "".join("SLOT%d.USER=%s\nSLOT%d.PASSWORD=%s\n" % (i, role, i, password) for i in (0, 1))
write_if_changed(os.path.join(windows, "HLVSConst.cred"), cred.encode("utf-8"), 0o600)

# The login module's users: USERID:NAME:iterations:salt-hex:hash-hex, PBKDF2-HMAC-SHA-256 of the
# password's UTF-8 bytes. suite-user alone writes them; a user whose line does not verify is
# written again.
USERS = [("user01", "doctor01", "김진료"), ("user02", "doctor02", "이내과"), ("user03", "clerk03", "박접수")]
users_file = os.path.join(windows, "HLVUsers.txt")
suite_user = os.environ["DEMO_SUITE_USER"]


def user_lines():
    try:
        with open(users_file, encoding="utf-8", newline="") as f:
            return [line for line in f.read().split("\n") if line]
    except FileNotFoundError:
        return []


def verifies(line, user, password, name):
    fields = line.split(":")
    if len(fields) != 5 or fields[0] != user or fields[1] != name:
        return False
    try:
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(fields[3]), int(fields[2]), 32)
        return hmac.compare_digest(digest.hex(), fields[4].lower())
    except ValueError:
        return False


for user, password, name in USERS:
    if not any(verifies(line, user, password, name) for line in user_lines()):
        subprocess.run([suite_user, "--root", drives, user, password, name], check=True, stdout=subprocess.DEVNULL)

for user, password, name in USERS:
    if not any(verifies(line, user, password, name) for line in user_lines()):
        sys.exit("demo-db: user %s is not in %s as expected" % (user, users_file))
