// Comments to the SysOp in COMMENTS.QFD.
#pragma once

// Start-up: create COMMENTS.QFD with its two opening lines when missing.
void CreateCommentsFile();
void EnterComment();
void ListComments();
void EraseComments();
