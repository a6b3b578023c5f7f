<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DiscNames</name>
    <message>
        <source>CD/DVD without a label</source>
        <translation>CD/DVD ohne Bezeichnung</translation>
    </message>
    <message>
        <source>CD/DVD %1</source>
        <translation>CD/DVD %1</translation>
    </message>
    <message>
        <source>There is no %1 in the catalogue any more.</source>
        <translation>%1 ist nicht mehr im Katalog.</translation>
    </message>
</context>
<context>
    <name>QtDialogs</name>
    <message>
        <source>Catalogue a disc image or a folder?</source>
        <translation>Ein Abbild oder einen Ordner katalogisieren?</translation>
    </message>
    <message>
        <source>Disc &amp;image...</source>
        <translation>&amp;Abbild...</translation>
    </message>
    <message>
        <source>&amp;Folder...</source>
        <translation>&amp;Ordner...</translation>
    </message>
    <message>
        <source>Choose a Disc Image</source>
        <translation>Abbild wählen</translation>
    </message>
    <message>
        <source>Disc images (*.iso *.cue *.toc *.nrg *.mdf *.mds *.ccd *.img *.bin);;All files (*)</source>
        <translation>Abbilder von CDs und DVDs (*.iso *.cue *.toc *.nrg *.mdf *.mds *.ccd *.img *.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>SaveCommand</name>
    <message>
        <source>Please select CD/DVD!</source>
        <translation>Bitte eine CD/DVD auswählen!</translation>
    </message>
    <message>
        <source>Would you like save content of </source>
        <translation>Möchten Sie den Inhalt von </translation>
    </message>
    <message>
        <source> to TXT file?</source>
        <translation> in eine TXT-Datei speichern?</translation>
    </message>
    <message>
        <source>Save CD Content</source>
        <translation>CD-Inhalt speichern</translation>
    </message>
    <message>
        <source>Text File (*.txt)</source>
        <translation>Textdatei (*.txt)</translation>
    </message>
</context>
<context>
    <name>WindowProgressBar</name>
    <message>
        <source>%1 MB/s, %2:%3 left</source>
        <translation>%1 MB/s, noch %2:%3</translation>
    </message>
</context>
<context>
    <name>velorin::DuplicatesWindow</name>
    <message>
        <source>Find Duplicates</source>
        <translation>Duplikate finden</translation>
    </message>
    <message>
        <source>Same name and size</source>
        <translation>Gleicher Name und gleiche Größe</translation>
    </message>
    <message>
        <source>Same checksum</source>
        <translation>Gleiche Prüfsumme</translation>
    </message>
    <message>
        <source>All discs</source>
        <translation>Alle CDs/DVDs</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>Groups of files that are the same</source>
        <translation>Gruppen gleicher Dateien</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>&amp;By:</source>
        <translation>&amp;Nach:</translation>
    </message>
    <message>
        <source>&amp;On:</source>
        <translation>&amp;Auf:</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(ohne Bezeichnung)</translation>
    </message>
    <message>
        <source>%1 files, %2 wasted</source>
        <translation>%1 Dateien, %2 verschwendet</translation>
    </message>
    <message>
        <source>No files are the same.</source>
        <translation>Keine Dateien sind gleich.</translation>
    </message>
    <message>
        <source>The %1 groups that waste the most are shown: %2.</source>
        <translation>Die %1 Gruppen, die am meisten verschwenden, werden gezeigt: %2.</translation>
    </message>
    <message>
        <source>%1 groups waste %2.</source>
        <translation>%1 Gruppen verschwenden %2.</translation>
    </message>
</context>
<context>
    <name>velorin::FindWindow</name>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Name, part of a name, or *.iso</source>
        <translation>Name, Teil eines Namens oder *.iso</translation>
    </message>
    <message>
        <source>All discs</source>
        <translation>Alle CDs/DVDs</translation>
    </message>
    <message>
        <source>Entries found</source>
        <translation>Gefundene Einträge</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Suchen:</translation>
    </message>
    <message>
        <source>&amp;On:</source>
        <translation>&amp;Auf:</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(ohne Bezeichnung)</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Suche läuft…</translation>
    </message>
    <message>
        <source>Searching… %1 found so far</source>
        <translation>Suche läuft… bisher %1 gefunden</translation>
    </message>
    <message>
        <source>More than %1 found; the first %1 are shown</source>
        <translation>Mehr als %1 gefunden; die ersten %1 werden angezeigt</translation>
    </message>
    <message>
        <source>1 found</source>
        <translation>1 gefunden</translation>
    </message>
    <message>
        <source>%1 found</source>
        <translation>%1 gefunden</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Changed fro&amp;m:</source>
        <translation>Geändert &amp;von:</translation>
    </message>
    <message>
        <source>&amp;to:</source>
        <translation>&amp;bis:</translation>
    </message>
    <message>
        <source>Changed on or after</source>
        <translation>Geändert am oder nach</translation>
    </message>
    <message>
        <source>Changed on or before</source>
        <translation>Geändert am oder vor</translation>
    </message>
    <message>
        <source>&amp;Exact accents</source>
        <translation>A&amp;kzente beachten</translation>
    </message>
</context>
<context>
    <name>velorin::MainSession</name>
    <message>
        <source>The catalogue &quot;%1&quot; cannot be opened; the one open stays open.</source>
        <translation>Der Katalog &quot;%1&quot; lässt sich nicht öffnen; der geöffnete bleibt offen.</translation>
    </message>
    <message>
        <source>It is not a file.</source>
        <translation>Das ist keine Datei.</translation>
    </message>
    <message>
        <source>There is no such file.</source>
        <translation>Diese Datei gibt es nicht.</translation>
    </message>
</context>
<context>
    <name>velorin::OpenCatalogueDialog</name>
    <message>
        <source>Open Catalogue</source>
        <translation>Katalog öffnen</translation>
    </message>
    <message>
        <source>A catalogue file, or a catalogue on a PostgreSQL server
(postgresql://user@host/database or service=name):</source>
        <translation>Eine Katalogdatei oder ein Katalog auf einem PostgreSQL-Server
(postgresql://benutzer@host/datenbank oder service=name):</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Durchsuchen…</translation>
    </message>
    <message>
        <source>Catalogues (*.db);;All files (*)</source>
        <translation>Kataloge (*.db);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>velorin::VerifyWindow</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Differences</source>
        <translation>Unterschiede</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Was</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Einzelheiten</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Verify %1</source>
        <translation>%1 prüfen</translation>
    </message>
    <message>
        <source>The disc cannot be read again: &quot;%1&quot; is not there.</source>
        <translation>Die CD/DVD kann nicht erneut gelesen werden: „%1“ ist nicht vorhanden.</translation>
    </message>
    <message>
        <source>Reading %1…</source>
        <translation>%1 wird gelesen…</translation>
    </message>
    <message>
        <source>Stopped: what was found until then is listed.</source>
        <translation>Angehalten: Was bis dahin gefunden wurde, ist aufgeführt.</translation>
    </message>
    <message>
        <source>The disc is as the catalogue has it.</source>
        <translation>Die CD/DVD entspricht dem Katalog.</translation>
    </message>
    <message>
        <source>%1 differences; some could not be read.</source>
        <translation>%1 Unterschiede; manches konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 differences.</source>
        <translation>%1 Unterschiede.</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>Fehlt</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Size changed</source>
        <translation>Größe geändert</translation>
    </message>
    <message>
        <source>%1 → %2 bytes</source>
        <translation>%1 → %2 Bytes</translation>
    </message>
    <message>
        <source>Date changed</source>
        <translation>Datum geändert</translation>
    </message>
    <message>
        <source>%1 → %2 UTC</source>
        <translation>%1 → %2 UTC</translation>
    </message>
    <message>
        <source>Checksum changed</source>
        <translation>Prüfsumme geändert</translation>
    </message>
    <message>
        <source>Unreadable</source>
        <translation>Nicht lesbar</translation>
    </message>
    <message>
        <source>at byte %1: %2</source>
        <translation>bei Byte %1: %2</translation>
    </message>
</context>
<context>
    <name>velorin::frmADD</name>
    <message>
        <source>Add New CD/DVD to Catalog</source>
        <translation>Neue CD/DVD aufnehmen</translation>
    </message>
    <message>
        <source>No CD/DVD Drives detected!</source>
        <translation>Kein Laufwerk gefunden!</translation>
    </message>
    <message>
        <source>This CD/DVD already exist!</source>
        <translation>Diese CD/DVD ist bereits vorhanden!</translation>
    </message>
    <message>
        <source>CD/DVD Successfuly added!</source>
        <translation>CD/DVD erfolgreich aufgenommen!</translation>
    </message>
    <message>
        <source>CD/DVD Disc is not in drive!</source>
        <translation>Keine CD/DVD im Laufwerk!</translation>
    </message>
    <message>
        <source>This drive doesn&apos;t exist!</source>
        <translation>Dieses Laufwerk gibt es nicht!</translation>
    </message>
    <message>
        <source>Error writing to base!</source>
        <translation>Fehler beim Schreiben in die Datenbank!</translation>
    </message>
    <message>
        <source>Adding the CD/DVD was stopped: nothing of it was written to the catalog.</source>
        <translation>Das Aufnehmen der CD/DVD wurde abgebrochen: Nichts davon wurde in den Katalog geschrieben.</translation>
    </message>
    <message>
        <source>Rescan CD/DVD %1</source>
        <translation>CD/DVD %1 neu einlesen</translation>
    </message>
    <message>
        <source>The CD/DVD was rescanned.</source>
        <translation>Die CD/DVD wurde neu eingelesen.</translation>
    </message>
    <message>
        <source>The rescan was stopped: the CD/DVD is in the catalog as it was.</source>
        <translation>Das Neueinlesen wurde abgebrochen: Die CD/DVD steht unverändert im Katalog.</translation>
    </message>
    <message>
        <source>Drive, disc image or folder</source>
        <translation>Laufwerk, Abbild oder Ordner</translation>
    </message>
    <message>
        <source>Choose a disc image or a folder</source>
        <translation>Abbild oder Ordner wählen</translation>
    </message>
    <message>
        <source>Catalogue a disc image or a folder</source>
        <translation>Ein Abbild oder einen Ordner katalogisieren</translation>
    </message>
    <message>
        <source>Archives</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Also list what the zip, 7z, tar, rar, cab, cpio and ISO files on the disc hold</source>
        <translation>Auch den Inhalt der zip-, 7z-, tar-, rar-, cab-, cpio- und ISO-Dateien auf dem Datenträger erfassen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Label for this folder:</source>
        <translation>Bezeichnung für diesen Ordner:</translation>
    </message>
    <message>
        <source>Label for this audio CD:</source>
        <translation>Bezeichnung für diese Audio-CD:</translation>
    </message>
    <message>
        <source>Label for the rescanned CD/DVD:</source>
        <translation>Bezeichnung der neu eingelesenen CD/DVD:</translation>
    </message>
    <message>
        <source>1 folder could not be read.</source>
        <translation>1 Ordner konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 folders could not be read.</source>
        <translation>%1 Ordner konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>1 file could not be read for its checksum.</source>
        <translation>1 Datei konnte für ihre Prüfsumme nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 files could not be read for their checksums.</source>
        <translation>%1 Dateien konnten für ihre Prüfsummen nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Checksums</source>
        <translation>Prüfsummen</translation>
    </message>
    <message>
        <source>Read every file and keep a checksum of its bytes, to find duplicates and verify the disc later</source>
        <translation>Jede Datei lesen und eine Prüfsumme ihres Inhalts speichern, um später Duplikate zu finden und die CD/DVD zu prüfen</translation>
    </message>
</context>
<context>
    <name>velorin::frmAbout</name>
    <message>
        <source>Simple &amp; small tool for cataloging your CD/DVDs and</source>
        <translation>Einfaches &amp; kleines Werkzeug, um Ihre CDs/DVDs zu katalogisieren</translation>
    </message>
    <message>
        <source>saving CD/DVD content to single file.</source>
        <translation>und den Inhalt einer CD/DVD in eine Datei zu speichern.</translation>
    </message>
    <message>
        <source>Program use:</source>
        <translation>Das Programm verwendet:</translation>
    </message>
    <message>
        <source>There is no third party components</source>
        <translation>Keine Komponenten von Drittanbietern</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>velorin::frmMain</name>
    <message>
        <source>Contents of the folder</source>
        <translation>Inhalt des Ordners</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Children</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Discs and folders</source>
        <translation>CDs/DVDs und Ordner</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Action</source>
        <translation>&amp;Aktion</translation>
    </message>
    <message>
        <source>Add New CD/DVD</source>
        <translation>Neue CD/DVD aufnehmen</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Suchen…</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>This folder could not be read when the disc was added: %1</source>
        <translation>Dieser Ordner konnte beim Aufnehmen der CD/DVD nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>This archive could not be listed whole when the disc was added: %1</source>
        <translation>Dieses Archiv konnte beim Aufnehmen der CD/DVD nicht vollständig gelesen werden: %1</translation>
    </message>
    <message>
        <source>Please select CD/DVD!</source>
        <translation>Bitte eine CD/DVD auswählen!</translation>
    </message>
    <message>
        <source>This CD/DVD already exist!</source>
        <translation>Diese CD/DVD ist bereits vorhanden!</translation>
    </message>
    <message>
        <source>Rename Disc…</source>
        <translation>CD/DVD umbenennen…</translation>
    </message>
    <message>
        <source>Delete Disc…</source>
        <translation>CD/DVD löschen…</translation>
    </message>
    <message>
        <source>Rescan Disc…</source>
        <translation>CD/DVD neu einlesen…</translation>
    </message>
    <message>
        <source>Properties…</source>
        <translation>Eigenschaften…</translation>
    </message>
    <message>
        <source>Rename Disc</source>
        <translation>CD/DVD umbenennen</translation>
    </message>
    <message>
        <source>New label for %1:</source>
        <translation>Neue Bezeichnung für %1:</translation>
    </message>
    <message>
        <source>Delete %1 and its %2 entries from the catalogue?</source>
        <translation>%1 mit ihren %2 Einträgen aus dem Katalog löschen?</translation>
    </message>
    <message>
        <source>Find Duplicates…</source>
        <translation>Duplikate finden…</translation>
    </message>
    <message>
        <source>Verify…</source>
        <translation>Prüfen…</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Open Catalogue…</source>
        <translation>Katalog öffnen…</translation>
    </message>
</context>
<context>
    <name>velorin::frmProperties</name>
    <message>
        <source>Drive %1</source>
        <translation>Laufwerk %1</translation>
    </message>
    <message>
        <source>Disc image %1</source>
        <translation>Abbild %1</translation>
    </message>
    <message>
        <source>Folder %1</source>
        <translation>Ordner %1</translation>
    </message>
    <message>
        <source>Not known (added by an older version)</source>
        <translation>Unbekannt (von einer älteren Version aufgenommen)</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Bezeichnung:</translation>
    </message>
    <message>
        <source>Added:</source>
        <translation>Aufgenommen:</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Quelle:</translation>
    </message>
    <message>
        <source>Volume set:</source>
        <translation>Volume-Set:</translation>
    </message>
    <message>
        <source>Medium created:</source>
        <translation>Medium erstellt:</translation>
    </message>
    <message>
        <source>Medium serial:</source>
        <translation>Seriennummer des Mediums:</translation>
    </message>
    <message>
        <source>Entries:</source>
        <translation>Einträge:</translation>
    </message>
    <message>
        <source>Total size:</source>
        <translation>Gesamtgröße:</translation>
    </message>
    <message>
        <source>%1 bytes (%2)</source>
        <translation>%1 Bytes (%2)</translation>
    </message>
    <message>
        <source>Folders not read:</source>
        <translation>Nicht gelesene Ordner:</translation>
    </message>
    <message>
        <source>&amp;Note:</source>
        <translation>&amp;Notiz:</translation>
    </message>
</context>
<context>
    <name>velorin::frmSave</name>
    <message>
        <source>Saving in progress...</source>
        <translation>Wird gespeichert...</translation>
    </message>
</context>
</TS>
