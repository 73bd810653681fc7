#!/usr/bin/python3
# Runs a command on a terminal of its own, as a technician at the bench would: what it prints is
# copied to OUTPUT as it comes, and each time it asks for the unit to be power-cycled, the unit is
# switched off and on (the word "normal" into the simulator's control file, which the simulator
# removes once done) and Enter is pressed. Exits with the command's status.
#
#   answer-power-cycle.py OUTPUT CONTROL COMMAND [ARGUMENT...]
import os
import pty
import sys
import time

output, control, command = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, terminal = pty.fork()
if pid == 0:
    os.execv(command[0], command)

QUESTION = b"then press Enter"
heard = b""
answered = 0
with open(output, "ab") as out:
    while True:
        try:
            data = os.read(terminal, 4096)
        except OSError:  # the command has ended and its terminal with it
            break
        if not data:
            break
        out.write(data)
        out.flush()
        heard += data
        if heard.count(QUESTION) > answered:
            answered += 1
            with open(control, "w") as switch:
                switch.write("normal\n")
            while os.path.exists(control):
                time.sleep(0.05)
            os.write(terminal, b"\n")
_, status = os.waitpid(pid, 0)
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
