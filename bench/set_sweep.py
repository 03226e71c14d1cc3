# vxsweep's job the short way: the user file's names in a set, each bank
# line looked up in it.  Same console text and files for plain DOS text.
import os
import sys

out = sys.stdout.buffer
out.write(b"\r\n\r\nVXSWEEP Version @PROJECT_VERSION@\r\nSweeps the bank data file of the users no longer on the board.\r\n\r\n")
names = set()
with open("USER.BBS", "rb") as users:
    while len(record := users.read(460)) == 460:
        names.add(record[:35].split(b"\0", 1)[0].ljust(35).upper())
if os.path.exists("VAULTIX.BAK"):
    os.remove("VAULTIX.BAK")
os.rename("VAULTIX.DAT", "VAULTIX.BAK")
with open("VAULTIX.BAK", "rb") as backup, open("VAULTIX.DAT", "wb") as data:
    for line in backup:
        key = line.replace(b"\r", b"")[:35]
        out.write(b"\rChecking:  " + key.replace(b"\n", b"\r\n"))
        if len(key) == 35 and key.upper() in names:
            data.write(line)
        else:
            out.write(b"\r" + b" " * 79 + b"\rPurged:  " + key.replace(b"\n", b"\r\n") + b"\r\n")
    data.flush()
    os.fsync(data.fileno())
out.write(b"\r" + b" " * 79 + b"\r\nComplete.  Thank-you for using VXSWEEP.\r\n\r\n")
