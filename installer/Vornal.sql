-- What Vornal.wxs needs beyond what wixl writes, applied by build-msi.sh with
-- msibuild, one query a line; @Name@ stands for the value of the package's
-- property Name.
--
-- wixl writes the root HKMU as 4; Windows Installer's Registry table has it as
-- -1: HKEY_CURRENT_USER in a per-user installation, HKEY_LOCAL_MACHINE in a
-- per-machine one ("Registry Table", learn.microsoft.com/windows/win32/msi).
UPDATE Registry SET Root = -1 WHERE Root = 4
-- ALLUSERS is 1 in a per-machine installation and empty in a per-user one: the
-- installer resets the package's 2 before any action runs ("ALLUSERS Property").
-- The user's own program folder only for a user; Quorvin's shared files, the
-- firewall rule and the event source only for the machine.
UPDATE Component SET Condition = 'NOT ALLUSERS' WHERE Component = 'UserPrograms'
UPDATE Component SET Condition = 'ALLUSERS' WHERE Component = 'QuorvinIni' OR Component = 'QuorvinLog' OR Component = 'FirewallRule' OR Component = 'EventSource'
-- The event source's message file is a REG_EXPAND_SZ ("Event Sources"), which
-- the Registry table writes for a value that begins with #% (wixl writes a
-- REG_SZ); its key goes with it, not only its values (a Name of "-").
-- ("Registry Table".)
UPDATE Registry SET Value = '#%[#Quorvin.exe]' WHERE Component_ = 'EventSource' AND Name = 'EventMessageFile'
INSERT INTO Registry (Registry, Root, `Key`, Name, Component_) VALUES ('EventSourceKey', 2, 'SYSTEM\CurrentControlSet\Services\EventLog\Application\Quorvin', '-', 'EventSource')
-- AUTOSTART=1 installs the logon entry.
UPDATE Component SET Condition = 'AUTOSTART = "1"' WHERE Component = 'AutoStart'
-- InprocServer32 names the library by its full path, or by its 8.3 path when the
-- path holds a blank (always for the machine: "Program Files"; for a user,
-- when the profile's path does). (The 64-bit control's components exist in the
-- x64 package only.)
UPDATE Component SET Condition = 'NOT (VornalFolder >< " ")' WHERE Component = 'ControlServer'
UPDATE Component SET Condition = 'VornalFolder >< " "' WHERE Component = 'ControlServerShort'
UPDATE Component SET Condition = 'NOT (Vornal64Folder >< " ")' WHERE Component = 'Control64Server'
UPDATE Component SET Condition = 'Vornal64Folder >< " "' WHERE Component = 'Control64ServerShort'
-- The shared Quorvin.ini (empty: every setting reads as its default) belongs to
-- the users once installed: the package never replaces one that exists
-- (never overwrite 128) and leaves it behind when it goes (permanent 16).
UPDATE Component SET Attributes = 144 WHERE Component = 'QuorvinIni'
--
-- The users of the machine (BUILTIN\Users, BU) may modify the shared log folder
-- with what it holds and Quorvin.ini, and nothing else of the installation:
-- administrators and the system keep full control, and the access control
-- lists are protected (P) from Program Files' own, which let users read only.
-- Modify is 0x1301bf: read, write, execute and delete. ("MsiLockPermissionsEx
-- Table", Windows Installer 5.0; "Security Descriptor String Format".)
CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, `LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDLText` CHAR(0) NOT NULL, `Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)
INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDLText`) VALUES ('UsersModifyLog', 'LogFolder', 'CreateFolder', 'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)')
INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDLText`) VALUES ('UsersModifyIni', 'Quorvin.ini', 'File', 'D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)')
--
-- The Windows Firewall rule of a per-machine installation: netsh, as the
-- system (deferred 1024, no impersonation 2048), started in TARGETDIR
-- (executable with a working folder 34); its exit code is ignored (64), so
-- that a machine whose firewall is off or managed by another product still
-- installs. Each has a rollback twin (256 + 1024) that undoes it. The rule
-- is added when the component is installed and was not before (a repair adds
-- no second rule), and deleted when it goes. ("netsh advfirewall firewall",
-- "Custom Action In-Script Execution Options", "Custom Action Return
-- Processing Options", "Conditional Statement Syntax" for $ and ?.)
INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('FirewallRuleAdd', 3170, 'TARGETDIR', '"[SystemFolder]netsh.exe" advfirewall firewall add rule name="Quorvin" dir=in action=allow program="[InstallFolder]Quorvin.exe" protocol=TCP profile=domain,private enable=yes')
INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('FirewallRuleAddUndo', 3426, 'TARGETDIR', '"[SystemFolder]netsh.exe" advfirewall firewall delete rule name="Quorvin" program="[InstallFolder]Quorvin.exe"')
INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('FirewallRuleDelete', 3170, 'TARGETDIR', '"[SystemFolder]netsh.exe" advfirewall firewall delete rule name="Quorvin" program="[InstallFolder]Quorvin.exe"')
INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('FirewallRuleDeleteUndo', 3426, 'TARGETDIR', '"[SystemFolder]netsh.exe" advfirewall firewall add rule name="Quorvin" dir=in action=allow program="[InstallFolder]Quorvin.exe" protocol=TCP profile=domain,private enable=yes')
-- Deleted before RemoveFiles (3500), added after WriteRegistryValues (5000).
-- Deleting also asks for the machine's record of the rule (AppSearch): Wine 8
-- records a component whose condition is false as installed, and removes a
-- per-user installation that it upgrades with ALLUSERS=1.
INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('FirewallRuleDeleteUndo', '$FirewallRule = 2 AND ?FirewallRule = 3 AND MACHINEFIREWALLRULE', 3490)
INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('FirewallRuleDelete', '$FirewallRule = 2 AND ?FirewallRule = 3 AND MACHINEFIREWALLRULE', 3491)
INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('FirewallRuleAddUndo', '$FirewallRule = 3 AND ?FirewallRule <> 3', 5090)
INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('FirewallRuleAdd', '$FirewallRule = 3 AND ?FirewallRule <> 3', 5091)
--
-- A major upgrade removes the old version before it installs anything (wixl
-- schedules the removal after InstallFinalize); Quorvin.ini and the logs stay
-- (a user's are no files of the package, the machine's Quorvin.ini is permanent).
UPDATE InstallExecuteSequence SET Sequence = 1401 WHERE Action = 'RemoveExistingProducts'
-- A package of the same version replaces the installed one instead of
-- installing beside it (each build has its own product code): the upgrade row
-- takes in its own version (attributes: migrate features 1 + maximum
-- inclusive 512). Its attributes are part of its key, hence delete and insert.
DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'
INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('@UpgradeCode@', '@ProductVersion@', 513, 'WIX_UPGRADE_DETECTED')
-- AUTOSTART reaches the installation also when a deployment tool elevates it.
UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;AUTOSTART' WHERE Property = 'SecureCustomProperties'
