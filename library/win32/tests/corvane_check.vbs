' The library as the platform's script host meets it: late bound, by its ProgID, through the
' registration that regsvr32 wrote. One line per failed check, then "N passed, M failed".
' The script host stops a script silently on an error that nothing catches, so every check is
' a Sub run under "On Error Resume Next": an error inside it ends that check and is counted.
' On a 64-bit build the raw pointer-sized cells are 64-bit integers (VarType 20), which this
' language cannot read: those are checked to be exactly that, their values in the formatted
' form, and every cell of every formatted table to be of a type this language reads.
Option Explicit

Dim passed, failed, current
passed = 0
failed = 0

Sub Fail(text)
    failed = failed + 1
    WScript.Echo "FAIL " & current & ": " & text
End Sub

Sub Expect(what, actual, wanted)
    If actual = wanted Then
        passed = passed + 1
    Else
        Fail what & ": got [" & actual & "], wanted [" & wanted & "]"
    End If
End Sub

Sub ExpectTrue(what, condition)
    If condition Then
        passed = passed + 1
    Else
        Fail what
    End If
End Sub

' Number, source and description of the error that the last call raised, as one text.
Function ErrorText()
    ErrorText = Err.Number & " | " & Err.Source & " | " & Err.Description
End Function

Function Performance()
    Set Performance = CreateObject("Corvane.OLEPerformance")
End Function

' The id of this script's own host process, from the library's own process list.
Function OwnProcessId()
    Dim t, r
    Set t = Performance().Processes(0, 0, True)
    OwnProcessId = 0
    For r = 1 To t.DataRows
        If LCase(t.Item(r, 2)) = "cscript.exe" Then OwnProcessId = t.Item(r, 1)
    Next
End Function

Function IsHex(text, digits)
    Dim i, c
    IsHex = (Len(text) = digits + 2 And Left(text, 2) = "0x")
    If IsHex Then
        For i = 3 To Len(text)
            c = Mid(text, i, 1)
            If InStr("0123456789ABCDEF", c) = 0 Then IsHex = False
        Next
    End If
End Function

Function EndsWith(text, tail)
    EndsWith = (Len(text) >= Len(tail) And Right(text, Len(tail)) = tail)
End Function

' The column captions of a table, joined by "|".
Function Captions(t)
    Dim c, text, grid
    grid = t.ColumnArray
    For c = 1 To t.DataCols
        If c > 1 Then text = text & "|"
        text = text & grid(c, 1)
    Next
    Captions = text
End Function

' The labels of a two-column detail table, joined by "|".
Function Labels(t)
    Dim r, text
    For r = 1 To t.DataRows
        If r > 1 Then text = text & "|"
        text = text & t.Item(r, 1)
    Next
    Labels = text
End Function

' The VarType of a pointer-sized raw cell (pointerType) and of a module handle in the formatted
' table (pointerNumber): a 64-bit integer and a double on a 64-bit build, else both vbLong.
Dim pointerDigits, pointerType, pointerNumber
If InStr(LCase(WScript.Arguments(0)), "64") > 0 Then
    pointerDigits = 16
    pointerType = 20
    pointerNumber = vbDouble
Else
    pointerDigits = 8
    pointerType = vbLong
    pointerNumber = vbLong
End If

' The types of the cells of a table, through DataArray: for each column the VarTypes of its
' rows (each once, in the order met, joined by "/"), the columns joined by "|". For a table of
' labelled items (byRow), the VarType of each row's value instead.
Function CellTypes(t, byRow)
    Dim data, i, j, outer, inner, seen, vt, text
    data = t.DataArray
    If byRow Then outer = t.DataRows : inner = 1 Else outer = t.DataCols : inner = t.DataRows
    For i = 1 To outer
        seen = ""
        For j = 1 To inner
            If byRow Then vt = VarType(data(i, 2)) Else vt = VarType(data(j, i))
            If InStr("/" & seen & "/", "/" & vt & "/") = 0 Then
                If seen <> "" Then seen = seen & "/"
                seen = seen & vt
            End If
        Next
        If i > 1 Then text = text & "|"
        text = text & seen
    Next
    CellTypes = text
End Function

' The cells of a formatted table whose type this language cannot read, as "(row,column)":
' every VarType it handles is listed, the 64-bit integers (20) are not.
Function UnreadableCells(t)
    Dim data, r, c, text
    data = t.DataArray
    For r = 1 To t.DataRows
        For c = 1 To t.DataCols
            If InStr("|0|1|2|3|4|5|6|7|8|11|14|17|", "|" & VarType(data(r, c)) & "|") = 0 Then
                text = text & "(" & r & "," & c & ")"
            End If
        Next
    Next
    UnreadableCells = text
End Function

Sub ExpectReadable(what, t)
    Expect what & ": no unreadable cell", UnreadableCells(t), ""
End Sub

' A whole number below 2^53 as `digits` upper-case hexadecimal digits after "0x" (Hex stops at
' 32 bits).
Function HexText(value, digits)
    Dim text, rest, digit
    rest = value
    Do While rest > 0 Or Len(text) < digits
        digit = rest - 16 * Int(rest / 16)
        text = Mid("0123456789ABCDEF", digit + 1, 1) & text
        rest = Int(rest / 16)
    Loop
    HexText = "0x" & text
End Function

' pointerType repeated n times, joined by "|".
Function Pointers(n)
    Dim i, text
    For i = 1 To n
        If i > 1 Then text = text & "|"
        text = text & pointerType
    Next
    Pointers = text
End Function

Sub ProcessList()
    Dim t, data, grid, r, names, own
    Set t = Performance().Processes(0, 0, True)
    Expect "columns", t.DataCols, 2
    ExpectTrue "at least the host's own processes", t.DataRows >= 3
    Expect "captions", Captions(t), "Process ID|Process Name"
    data = t.DataArray
    Expect "lower bound of the rows", LBound(data, 1), 1
    Expect "upper bound of the rows", UBound(data, 1), t.DataRows
    Expect "lower bound of the columns", LBound(data, 2), 1
    Expect "upper bound of the columns", UBound(data, 2), 2
    grid = t.ColumnArray
    Expect "column grid rows", UBound(grid, 1), 2
    Expect "column grid fields", UBound(grid, 2), 2
    Expect "width fraction", grid(2, 2), 0.8
    own = 0
    For r = 1 To t.DataRows
        If data(r, 1) <> t.Item(r, 1) Or data(r, 2) <> t.Item(r, 2) Then own = -1
        If LCase(data(r, 2)) = "cscript.exe" Then names = names + 1
    Next
    Expect "Item agrees with DataArray", own, 0
    Expect "the script host is listed once", names, 1
    Expect "ids are 32-bit integers", VarType(t.Item(1, 1)), vbLong
    Expect "names are text", VarType(t.Item(1, 2)), vbString
    Expect "formatted types", CellTypes(t, False), "3|8"
    ExpectReadable "formatted", t
    Set t = Performance().Processes(0, 0, False)
    Expect "raw types", CellTypes(t, False), "3|8"
    Expect "raw captions", Captions(t), "Process ID|Process Name"
End Sub

Sub DefaultsAndNames()
    Dim o, t
    Set o = Performance()
    ' Every parameter left out: the process list, raw.
    Set t = o.Processes()
    Expect "all defaults", Captions(t), "Process ID|Process Name"
    Set t = o.Processes(, 4 - 4)
    Expect "a left-out id", t.DataCols, 2
    ' Member names are matched without regard to case.
    Set t = o.PROCESSES(0, 0, False)
    Expect "upper-case names", t.DATAROWS, t.datarows
    Expect "mixed-case Item", t.iTeM(1, 2), t.Item(1, 2)
    Expect "mixed-case DataCols", t.dAtAcOlS, 2
End Sub

Sub ProcessDetails()
    Dim pid, t, raw
    pid = OwnProcessId()
    ExpectTrue "own process found", pid > 0
    Set t = Performance().Processes(pid, 1, True)
    Expect "columns", Captions(t), "Item|Details"
    Expect "labels", Labels(t), "Process ID|Process Handle|Process Name|Process FileName|" & _
        "UserTimes|KernelTimes|Base Load Address|Size Of Image|Entry Point"
    Expect "id", t.Item(1, 2), pid
    ExpectTrue "a handle", t.Item(2, 2) <> 0
    Expect "name", LCase(t.Item(3, 2)), "cscript.exe"
    ExpectTrue "file name is a full path", EndsWith(LCase(t.Item(4, 2)), "\cscript.exe") And _
        Mid(t.Item(4, 2), 2, 2) = ":\"
    ExpectTrue "user time text", EndsWith(t.Item(5, 2), "  ms")
    ExpectTrue "kernel time text", EndsWith(t.Item(6, 2), "  ms")
    ExpectTrue "base address " & t.Item(7, 2), IsHex(t.Item(7, 2), pointerDigits)
    ExpectTrue "image size " & t.Item(8, 2), IsHex(t.Item(8, 2), 8)
    ExpectTrue "entry point " & t.Item(9, 2), IsHex(t.Item(9, 2), pointerDigits)
    Expect "formatted types", CellTypes(t, True), "3|3|8|8|8|8|8|8|8"
    ExpectReadable "formatted", t
    Set raw = Performance().Processes(pid, 1, False)
    Expect "raw types", CellTypes(raw, True), "3|3|8|8|5|5|" & pointerType & "|3|" & pointerType
    Expect "raw id", raw.Item(1, 2), pid
    Expect "raw times are doubles", VarType(raw.Item(5, 2)), vbDouble
    Expect "raw image size is a 32-bit integer", VarType(raw.Item(8, 2)), vbLong
    Expect "raw and formatted size agree", "0x" & Right("0000000" & Hex(raw.Item(8, 2)), 8), _
        t.Item(8, 2)
    ' The idle process: nothing opened, zeros.
    Set t = Performance().Processes(0, 1, True)
    Expect "idle id", t.Item(1, 2), 0
    Expect "idle name", t.Item(3, 2), "Unknown"
End Sub

Sub MemoryCounters()
    Dim pid, t, raw, r
    pid = OwnProcessId()
    Set t = Performance().Processes(pid, 2, True)
    Expect "columns", Captions(t), "Memory Counter|Value"
    Expect "labels", Labels(t), "Page Fault Count|Working Set Size|Peak Working Set Size|" & _
        "Quota Paged Pool Usage|Quota Peak Paged Pool Usage|Quota Non-Paged Pool Usage|" & _
        "Quota Peak Non-Paged Pool Usage|Pagefile Usage|Peak Pagefile Usage"
    For r = 2 To 9
        ExpectTrue "kilobyte text in row " & r & ": " & t.Item(r, 2), EndsWith(t.Item(r, 2), "  KB")
    Next
    ExpectTrue "working set is grouped in thousands", InStr(t.Item(2, 2), ",") > 0
    Expect "formatted types", CellTypes(t, True), "3|8|8|8|8|8|8|8|8"
    ExpectReadable "formatted", t
    Set raw = Performance().Processes(pid, 2, False)
    Expect "raw types", CellTypes(raw, True), "3|" & Pointers(8)
    ' (Some hosts count no page faults: only the cell's type is checked.)
    Expect "raw page faults are a 32-bit integer", VarType(raw.Item(1, 2)), vbLong
End Sub

Sub ModuleList()
    Dim pid, t, raw, r, found
    pid = OwnProcessId()
    Set t = Performance().Processes(pid, 4, True)
    Expect "columns", Captions(t), "Module ID|Module Name|Base Addr|Module Path|Size Of Image|Entry Point"
    ExpectTrue "several modules", t.DataRows >= 5
    Expect "first module is the program", LCase(t.Item(1, 2)), "cscript.exe"
    For r = 1 To t.DataRows
        If LCase(t.Item(r, 2)) = "vbscript.dll" Then found = found + 1
        ExpectTrue "base of " & t.Item(r, 2), IsHex(t.Item(r, 3), pointerDigits)
        ExpectTrue "path of " & t.Item(r, 2), EndsWith(LCase(t.Item(r, 4)), "\" & LCase(t.Item(r, 2)))
        ExpectTrue "size of " & t.Item(r, 2), IsHex(t.Item(r, 5), 8) And t.Item(r, 5) <> "0x00000000"
        ' A module's handle is its load address.
        Expect "handle of " & t.Item(r, 2), HexText(t.Item(r, 1), pointerDigits), t.Item(r, 3)
    Next
    Expect "the script engine is loaded once", found, 1
    Expect "formatted types", CellTypes(t, False), pointerNumber & "|8|8|8|8|8"
    ExpectReadable "formatted", t
    Set raw = Performance().Processes(pid, 4, False)
    Expect "raw types", CellTypes(raw, False), _
        pointerType & "|8|" & pointerType & "|8|3|" & pointerType
    Expect "raw rows", raw.DataRows, t.DataRows
    Expect "raw size is a 32-bit integer", VarType(raw.Item(1, 5)), vbLong
    Expect "raw names", raw.Item(1, 2), t.Item(1, 2)
    If pointerDigits = 8 Then
        ' A 32-bit build: pointer cells are the 32-bit integers this language reads.
        Expect "raw base is a 32-bit integer", VarType(raw.Item(1, 3)), vbLong
        Expect "raw and formatted base agree", "0x" & Right("0000000" & Hex(raw.Item(1, 3)), 8), _
            t.Item(1, 3)
    End If
End Sub

' The same refusal in both forms.
Sub ExpectRefusal(what, pid, detail, number, source, description)
    Dim t, form, got
    For Each form In Array(False, True)
        Err.Clear
        On Error Resume Next
        Set t = Performance().Processes(pid, detail, form)
        got = ErrorText()
        On Error GoTo 0
        Expect what & " (formatted " & form & ")", got, number & " | " & source & " | " & description
    Next
End Sub

Sub Refusals()
    Const kDetail = "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, DetailMemory, DetailDriver, or DetailModules"
    Const kZero = "You must send a valid (non-zero) ProcessID to this function."
    Const kOpen = "Could not get the Process handle via the OpenProcess API call."
    ExpectRefusal "detail type 5", 0, 5, -2147219504, "Corvane.OLEPerformance:Processes", kDetail
    ExpectRefusal "detail type -1", 0, -1, -2147219504, "Corvane.OLEPerformance:Processes", kDetail
    ExpectRefusal "memory of id 0", 0, 2, -2147219424, "Corvane.OLEPerformance:FillMemory", kZero
    ExpectRefusal "modules of id 0", 0, 4, -2147219424, "Corvane.OLEPerformance:FillModules", kZero
    ExpectRefusal "memory of no process", 2147483644, 2, -2147219414, _
        "Corvane.OLEPerformance:FillMemory", kOpen
    ExpectRefusal "modules of no process", 2147483644, 4, -2147219414, _
        "Corvane.OLEPerformance:FillModules", kOpen
    ' The host lists no drivers: an empty enumeration is a table that cannot have 0 rows.
    ExpectRefusal "drivers", 0, 3, -2147219434, "Corvane.ObjectData:Initialize", _
        "You must pass at least 1 Row to the Initialize method of ObjectData"
End Sub

Sub TableRefusals()
    Dim t, got, cols, rows
    Set t = Performance().Processes(0, 0, True)
    On Error Resume Next
    got = t.Item(0, 1)
    got = ErrorText()
    Err.Clear
    On Error GoTo 0
    Expect "Item out of range", got, "-2147220471 | Corvane.ObjectData:Item | Subscript out of range"
    On Error Resume Next
    got = t.Item(1, 3)
    got = ErrorText()
    Err.Clear
    cols = 0
    rows = 1
    t.Initialize cols, rows
    Dim initCols : initCols = ErrorText()
    Err.Clear
    cols = 1
    rows = 0
    t.Initialize cols, rows
    Dim initRows : initRows = ErrorText()
    Err.Clear
    On Error GoTo 0
    Expect "Item past the last column", got, "-2147220471 | Corvane.ObjectData:Item | Subscript out of range"
    Expect "Initialize with no column", initCols, "-2147219494 | Corvane.ObjectData:Initialize | " & _
        "You must pass at least 1 Column to the Initialize method of ObjectData"
    Expect "Initialize with no row", initRows, "-2147219434 | Corvane.ObjectData:Initialize | " & _
        "You must pass at least 1 Row to the Initialize method of ObjectData"
    ' A valid Initialize empties the table to the new size.
    cols = 3
    rows = 2
    t.Initialize cols, rows
    Expect "resized columns", t.DataCols, 3
    Expect "resized rows", t.DataRows, 2
    Expect "emptied cell", VarType(t.Item(2, 3)), vbEmpty
End Sub

Sub Run(name)
    current = name
    Err.Clear
    On Error Resume Next
    Select Case name
        Case "process list": ProcessList
        Case "defaults and names": DefaultsAndNames
        Case "process details": ProcessDetails
        Case "memory counters": MemoryCounters
        Case "module list": ModuleList
        Case "refusals": Refusals
        Case "table refusals": TableRefusals
    End Select
    If Err.Number <> 0 Then Fail "stopped by error " & ErrorText()
    Err.Clear
End Sub

Run "process list"
Run "defaults and names"
Run "process details"
Run "memory counters"
Run "module list"
Run "refusals"
Run "table refusals"
WScript.Echo passed & " passed, " & failed & " failed"
If failed > 0 Then WScript.Quit 1
