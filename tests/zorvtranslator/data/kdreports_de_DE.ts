<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Demo</name>
    <message>
        <source>Report</source>
        <translation>Bericht</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>Save</source>
        <translation>Speichern (kdreports)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen (kdreports)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen (kdreports)</translation>
    </message>
</context>
</TS>
