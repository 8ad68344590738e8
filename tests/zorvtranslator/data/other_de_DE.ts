<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Demo</name>
    <message>
        <source>Hello</source>
        <translation>Hallo (other)</translation>
    </message>
</context>
</TS>
