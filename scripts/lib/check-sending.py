#!/usr/bin/env python3
"""Checks the newest sending of the demo service's sendings list against the SFTP demo
server: each file as large as it is stored there, the sending and its files expiring the
lifetimes of the last "/envoiDesktop" after its creation. The list is asked for with the
token of the client's last "/getListeEnvois". Prints a summary; exits non-zero naming
what differs.

check-sending.py REQUESTS_LOG API_ORIGIN STORAGE_FOLDER
"""
import datetime
import json
import os
import sys
import urllib.request

DATE_FORMAT = "%Y-%m-%d %H:%M:%S"


def main(log_file, api, folder):
    log = [json.loads(line) for line in open(log_file, encoding="utf-8")]

    def last(path):
        return [r for r in log if r["path"].endswith(path)][-1]

    form = dict(last("/envoiDesktop")["form"])
    token = dict(last("/getListeEnvois")["headers"])["Authorization"]
    request = urllib.request.Request(api + "/api_rest/getListeEnvois", data=b"",
                                     headers={"Authorization": token, "type_envoi": "0"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    reply = json.load(opener.open(request, timeout=10))

    envoi = max(reply["tab_mes_envois"], key=lambda e: e["id"])
    files = [f for f in reply["tab_fichiers_par_envoi"] if f["idEnvoi"] == envoi["id"]]
    # Stored names are "DATET-<date>_<user>_<name>".
    stored = {name.split("_", 2)[2]: os.path.getsize(os.path.join(folder, name))
              for name in os.listdir(folder)}
    created = datetime.datetime.strptime(envoi["date"], DATE_FORMAT)

    def after(lifetime):
        days = int(lifetime.split()[0])
        return (created + datetime.timedelta(days=days)).strftime(DATE_FORMAT)

    problems = []
    names = sorted(f["nomSymbolique"] for f in files)
    if names != sorted(stored):
        problems.append("files %s, stored %s" % (names, sorted(stored)))
    for f in files:
        name = f["nomSymbolique"]
        size = stored.get(name, -1)
        if abs(f.get("taille", 0) * 1024 - size) > 1e-6:
            problems.append("%s: %s Ko, stored %d bytes" % (name, f.get("taille"), size))
        if f.get("dateExpiration") != after(form["duree"]):
            problems.append("%s expires %s, lifetime %s"
                            % (name, f.get("dateExpiration"), form["duree"]))
    if envoi.get("expired_at") != after(form["sendingLifetime"]):
        problems.append("sending %d of %s expires %s, lifetime %s"
                        % (envoi["id"], envoi["date"], envoi.get("expired_at"),
                           form["sendingLifetime"]))
    if problems:
        sys.exit("; ".join(problems))
    sizes = ", ".join("%s %.2f Ko" % (f["nomSymbolique"], f["taille"]) for f in files)
    print("sending %d: %s; expires %s" % (envoi["id"], sizes, envoi["expired_at"]))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
