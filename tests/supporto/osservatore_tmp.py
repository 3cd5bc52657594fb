#!/usr/bin/env python3
"""Another user of the server: watches /tmp as fast as it can and, for every name that shows up,
plants a link to a file to spoil (NAME.dos), a FIFO (NAME.1) and links inside it under the
listing names. Says /tmp/osservatore-pronto once watching; stops after 30 s or when /tmp/basta-osservatore exists; then writes
/tmp/osservatore-finito."""
import os
import sys
import time

bersaglio = sys.argv[1]
fine = time.time() + 30
visti = set()
open("/tmp/osservatore-pronto", "w").close()
while time.time() < fine and not os.path.exists("/tmp/basta-osservatore"):
    for voce in os.scandir("/tmp"):
        nome = voce.path
        if nome in visti:
            continue
        visti.add(nome)
        piantati = []
        if not nome.endswith(".dos"):
            piantati.append(lambda: os.symlink(bersaglio, nome + ".dos"))
            piantati.append(lambda: os.mkfifo(nome + ".1"))
        for dentro in ("3600.1", "3600.1.dos", "3600.2", "3600.2.dos"):
            piantati.append(lambda d=dentro: os.symlink(bersaglio, os.path.join(nome, d)))
        for pianta in piantati:
            try:
                pianta()
            except OSError:
                pass
open("/tmp/osservatore-finito", "w").close()
