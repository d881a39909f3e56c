// Message texts the Common library raises or reports, by layer. Texts with %s, %d or %X are
// Format patterns. Only the constants: no includes, so that any file may take it.
#pragma once

namespace halvoy {

// Byte classes, streams and text encodings (base/CLRClasses, base/Encoding, base/DalBase64).
inline constexpr const char* SInvalidBufferLength = "Invalid buffer length";
inline constexpr const char* SOperationCanceled = "Operation canceled";
// Names neither the argument nor its value. Encoding.cpp raises it for character and byte ranges
// outside their source, and uses SInvalidBufferLength for a target array without room.
inline constexpr const char* SArgumentOutOfRange = "Argument out of range";
// Takes the character, its hex digits already turned into text, and the code page as a number, in
// that order. U+0416 and page 1252 give "The character Ж(U+0416) has no form in code page 1252".
inline constexpr const char* SCharacterNotInCodePage = "The character %s(U+%s) has no form in code page %d";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfMemory = "Out of memory";

// Compression hooks (base/MemUtils).
inline constexpr const char* SCompressorNotLinked = "Compressor function is not linked";
// Each direction has a text of its own, so that a report tells whether compressing or
// uncompressing lacks its function.
inline constexpr const char* SUncompressorNotLinked = "Uncompressor function is not linked";
// A bare word with no placeholder; a result code or any other detail has to be joined on by the
// caller.
inline constexpr const char* SZlibResultError = "Error";
inline constexpr const char* SZlibTargetTooSmall = "ZLib error: target buffer may be too small";

// Timestamps, dates and shared objects (base/DalTimeStamp, base/DalFunctions, base/SharedObject).
inline constexpr const char* SInvalidSQLTimeStampValues = "Invalid SQL date/time values";
inline constexpr const char* SCannotParseOffsetTimeStamp = "Could not parse SQL TimeStamp Offset string";
// The apostrophes belong to the pattern, so the text is passed without quotes; an empty one still
// shows up as ''.
inline constexpr const char* SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr const char* SInvalidSharedObject = "Invalid SharedObject";

// XML writing (base/DalXml).
inline constexpr const char* SInvalidAttributeState =
    "Token WriteAttributeString in state Content would result in an invalid XML document";

// The transaction coordinator's entry point (base/MTSCall).
inline constexpr const char* SDtcFunctionNotLinked = "Function is not linked";
// Speaks of the library file itself, where SDtcFunctionNotLinked speaks of a function. Keep the
// two apart, since they call for different remedies.
inline constexpr const char* SDtcLibraryNotFound = "Can not find xolehlp.dll";

// SQL lexer and clause editors (sql/).
inline constexpr const char* SParserTablesMissing = "Parser tables are not initialised";
inline constexpr const char* SParserStreamMissing = "Stream is nil";
// Takes two texts: the symbol's code, then the symbol. The dollar sign is a literal hex prefix,
// and as the pattern has %s and not %X, the caller turns the code into hex digits: 23 and # give
// "$23  '#'".
inline constexpr const char* SParserUnknownSymbol = "Parser: The unknown symbol $%s  '%s'";
inline constexpr const char* SInvalidClassTypecast = "Invalid class typecast";

// Type registry and mapping rules (types/DalDataTypeMap).
inline constexpr const char* SListDuplicates = "List does not allow duplicates";
inline constexpr const char* SListCapacity = "List capacity out of bounds";
inline constexpr const char* SDBTypeNotDefined = "Database type is not defined";
// Takes the type as text, so a numeric code has to be turned into a name or digits first.
// SCannotConvertDataType is the pattern that takes the number itself.
inline constexpr const char* SUnsupportedDBType = "Unsupported database type: %s";
// The escaped double quotes are part of the message, so the type name is passed bare.
// SFieldTypeLengthNotAllowed is the same sentence for field types, and a change of wording belongs
// in both.
inline constexpr const char* SDBTypeLengthNotAllowed =
    "Length can't be specified for the \"%s\" database type";
inline constexpr const char* SDBTypeScaleNotAllowed = "Scale can't be specified for the \"%s\" database type";

// Value conversion statuses (types/DataConverters); %s is the value as text.
inline constexpr const char* SConvertBinaryTooLong = "Binary value is too long: %s";
inline constexpr const char* SConvertStringTooLong = "String value is too long: %s";
// The two truncation texts speak of a value that was shortened, while the length and range texts
// around them speak of one that does not fit. Choose by whether a shortened result exists.
inline constexpr const char* SConvertDateTimeTruncated = "Date or time value was truncated: %s";
inline constexpr const char* SConvertFractionTruncated = "Fractional part was truncated: %s";
inline constexpr const char* SConvertInvalidBinary = "Invalid binary value: %s";
inline constexpr const char* SConvertInvalidBlob = "Invalid blob value: %s";
inline constexpr const char* SConvertCannotConvert = "Value can't be converted: %s";
// The value opens the sentence in this pattern and in several below it: abc gives "abc has invalid
// scale". With an empty value the message begins with a blank.
inline constexpr const char* SConvertInvalidScale = "%s has invalid scale";
inline constexpr const char* SConvertValueTooLong = "Value is too long: %s";
// The value 300 gives "Value is out of range: 300". Neither the limits nor the target type have a
// place in the text.
inline constexpr const char* SConvertOutOfRange = "Value is out of range: %s";
inline constexpr const char* SConvertInvalidBoolean = "%s is an invalid boolean value";
inline constexpr const char* SConvertInvalidGuid = "%s is an invalid GUID value";
inline constexpr const char* SConvertInvalidInterval = "%s is an invalid Interval value";
inline constexpr const char* SConvertInvalidDateTime = "%s is an invalid date or time value";
inline constexpr const char* SConvertInvalidSqlTimeStamp = "%s is an invalid SQLTimeStamp value";
inline constexpr const char* SConvertInvalidInteger = "%s is an invalid integer value";
// Kept apart from the integer text above: 1.5 is a valid number but no integer, so only the
// integer text can fit it.
inline constexpr const char* SConvertInvalidNumber = "%s is an invalid numeric value";

// The record store: blobs, string heap, records, filters, constraints, comparisons and object
// types (store/).
inline constexpr const char* SInvalidBlobPosition = "Invalid BLOB position";
inline constexpr const char* SBlobNotCached = "Blob must be in cached mode";
// The size texts come in three forms, this general one and one each for the uncompressed and the
// compressed length, because a compressed blob has two lengths that can be wrong.
inline constexpr const char* SInvalidBlobSize = "Invalid BLOB size";
inline constexpr const char* SInvalidUncompressedBlobSize = "Invalid uncompressed blob size";
inline constexpr const char* SInvalidCompressedBlobSize = "Invalid compressed blob size";
// Header and data have separate texts, so a report shows which part of the compressed content was
// rejected.
inline constexpr const char* SInvalidCompressedBlobHeader = "Invalid compressed blob header";
inline constexpr const char* SInvalidCompressedBlobData = "Invalid compressed blob data";
inline constexpr const char* SFieldNotBlob = "Field is not BLOB";
// Takes the name that was looked for, as SAttributeNotFound does. Without it the message would
// give no hint of which name to correct.
inline constexpr const char* SFieldDescNotFound = "Field %s not found";
inline constexpr const char* SAttributeNotFound = "Attribute %s not found";
inline constexpr const char* SIllegalFilter = "Illegal filter expression";
inline constexpr const char* SIllegalConstraint = "Illegal constraint expression";
inline constexpr const char* SInvalidIndexFieldNames = "Invalid IndexFieldNames format!";
inline constexpr const char* SCannotConvertType = "Cannot convert type";
// Takes the numeric type code, not a name; SCannotConvertType is the form without any argument.
inline constexpr const char* SCannotConvertDataType = "Cannot convert type %d";

// Transports (vio/): the general transport and the user-handler transport.
inline constexpr const char* SInputOutputError = "Input/Output error";
inline constexpr const char* SNotOverriden = "Not overriden in an inherited class";

// Socket transports (vio/DalVioSocket, vio/DalVioTcp); "%s.\r\nSocket Error Code: %d($%X)" ends
// a text with the system's message and code.
inline constexpr const char* SSocketNotConnected = "Socket not connected";
// As worded, the host is fixed while the connection is active, so it has to be closed before the
// change. The port has its own text, so that the message names the right property.
inline constexpr const char* SCannotChangeHost = "Cannot change host for the active connection";
inline constexpr const char* SCannotChangePort = "Cannot change port for the active connection";
// Takes the system's message once and the error code twice, for %d and for %X. Code 111 ends the
// text with "Socket Error Code: 111($6F)". The other patterns with this ending need the same three
// arguments last and in the same order.
inline constexpr const char* SErrorOnDataWaiting =
    "Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* SUnknownSocketError = "Unknown socket error";
inline constexpr const char* SSocketError = "Socket error";
inline constexpr const char* SSocketWasAborted = "Socket was aborted";
// Takes three arguments, the host and the code twice. Unlike SCannotConnect, which takes four, it
// has no place for the system's message.
inline constexpr const char* SUnknownHost = "Unknown host '%s'.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* SCannotCreateSocket =
    "Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)";
// The host comes first and the system's message second. Both are texts, so a swap fits the pattern
// and merely yields a misleading message. SCannotBind keeps this order with the address in front.
inline constexpr const char* SCannotConnect =
    "Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* SCannotBind =
    "Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
// The text states the cause itself, so the host is the only argument and no system message or code
// follows.
inline constexpr const char* SConnectionTimedOut =
    "Cannot connect to server on host '%s': Connection timed out";
// SConnectionClosedByPeer opens with the same words, and SWriteInvalidSocket and
// SWebHandlerWriteFailed open like SErrorOnDataWriting. Matching on the opening alone therefore
// cannot tell these cases apart.
inline constexpr const char* SErrorOnDataReading =
    "Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* SErrorOnDataWriting =
    "Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* SWriteInvalidSocket = "Error on data writing to the connection: Invalid socket";
inline constexpr const char* SErrorOnRetrievingOptions =
    "Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)";

// The TLS transport (vio/DalVioTcpSSL); "%s" after a colon is OpenSSL's own reason.
inline constexpr const char* SSSLFunctionNotLinked =
    "SSL function is not linked. You should update SSL client library.";
// The single %s stands on a line of its own below the advice. The library names are part of the
// text, so it has to follow when the set of accepted OpenSSL releases changes.
inline constexpr const char* SSSLLibraryNotLoaded =
    "OpenSSL client library couldn't be loaded. Please install libssl.so.3 and libcrypto.so.3 (or "
    "libssl.so.1.1 and libcrypto.so.1.1).\r\n%s";
// Takes three numbers: the result of SSL_do_handshake, the result of SSL_get_error, and the r2
// that the second line names as its argument. Only their order tells them apart.
inline constexpr const char* SSSLHandshakeFailed =
    "SSL_do_handshake = %d\r\nSSL_get_error(..., r2) = %d\r\nr2 = %d";
// Takes the cipher list and then the reason. The apostrophes make stray blanks or an empty list
// visible.
inline constexpr const char* SSSLCipherListRefused = "The SSL cipher list '%s' is refused: %s";
inline constexpr const char* SSSLCertificateFileFailed = "Cannot use the client certificate file '%s': %s";
inline constexpr const char* SSSLKeyFileFailed = "Cannot use the client key file '%s': %s";
// The mismatch lies in the pair, so neither file is named and the only argument is the reason.
inline constexpr const char* SSSLKeyMismatch = "The client key does not match the client certificate: %s";
inline constexpr const char* SSSLCAFailed = "Cannot load the certificate authorities '%s': %s";
inline constexpr const char* SSSLNoPeerCertificate = "The server sent no certificate";
inline constexpr const char* SSSLCannotHashCertificate = "Cannot hash the server certificate";
inline constexpr const char* SSSLAskedToTryAgain = "The TLS session kept asking to try again";

// The HTTP client's connections and parsing (vio/DalHttpParser, vio/DalSecureConnection).
inline constexpr const char* SInvalidVersionFormat = "Invalid version format";
inline constexpr const char* SSecureConnectionCreated = "Secure connection is already created";
// Has the same text as SMaxConnectionsReached in the server section. The message alone does not
// tell which pool is full, and a change of wording belongs in both.
inline constexpr const char* SMaxConnectionsInPool = "Maximum connections reached in pool";
// Complete without arguments. The compiler joins the adjacent literals, so the blank after
// "remote" has to stay inside its piece or the last two words run together.
inline constexpr const char* SConnectionClosedByPeer =
    "Error on data reading from the connection: \r\nAn existing connection was forcibly closed by the remote "
    "host";

// The HTTP client (vio/DalHttpClient) and the HTTP tunnel transport (vio/DalVioHttp).
inline constexpr const char* SHttpRequestExecuted =
    "The operation is not allowed when the request is executed";
// Together with the texts below it this spells out two ways to send a body. With SendChunked set,
// RequestStream must be assigned, buffered writes are refused and TransferEncoding may not be
// 'binary'. Without it, RequestStream stays unassigned, POST and PUT need ContentLength, and the
// body is written to the buffer. A change to one of these rules usually touches several of the
// texts.
inline constexpr const char* SHttpBinaryWithChunked =
    "TransferEncoding can not be 'binary' when SendChunked is set";
inline constexpr const char* SHttpWriteWithChunked =
    "You can not write buffered data when SendChunked is set";
// Takes the header's name, for headers that have a property or method of their own and so are not
// set as free text.
inline constexpr const char* SHttpHeaderByProperty =
    "The '%s' header must be modified using the appropriate property or method";
// The verb goes in as text: GET gives "Cannot send a content-body with the GET verb-type".
inline constexpr const char* SHttpBodyWithVerb = "Cannot send a content-body with the %s verb-type";
inline constexpr const char* SHttpContentLengthNeeded = "ContentLength must be set for POST or PUT requests";
inline constexpr const char* SHttpStreamNeeded = "RequestStream must be assigned when SendChunked is set";
inline constexpr const char* SHttpBufferedWithChunked =
    "Buffered data should not be wrote when SendChunked is set";
inline constexpr const char* SHttpStreamWithoutChunked =
    "RequestStream should not be assigned when SendChunked is set";
// With a ContentLength of 10, ten bytes have to be in the request buffer before GetResponse; eight
// would earn this text.
inline constexpr const char* SHttpBodyShort =
    "You must write ContentLength bytes to the request buffer before calling GetResponse";
inline constexpr const char* SHttpChunkedNeeded = "SendChunked must be set when TransferEncoding is set";
inline constexpr const char* SHttpDataSendingCanceled = "Data sending canceled";
inline constexpr const char* SHttpDataReadingCanceled = "Data reading canceled";
inline constexpr const char* SHttpUnknownProtocol = "Unknown protocol";
inline constexpr const char* SHttpMessageLengthInvalid = "Protocol error: message length is invalid";
inline constexpr const char* SHttpMessageInvalid = "Protocol error: message is invalid";
inline constexpr const char* SHttpInvalidStatusLine = "Invalid HTTP status line";
// Takes the received text and not a number, since a size that cannot be parsed has no number to
// show. The Content-Length and port patterns below do the same.
inline constexpr const char* SHttpInvalidChunkSize = "Invalid chunk size: %s";
inline constexpr const char* SHttpInvalidContentLength = "Invalid Content-Length: %s";
inline constexpr const char* SHttpInvalidUrlPort = "Invalid port in the URL: %s";
// HTTP/1.1 ends each header line with a line break, so one inside a value would end the header
// early and turn the rest into another line. The argument is the refused text.
inline constexpr const char* SHttpLineBreakInHead = "A header or the request target holds a line break: %s";
inline constexpr const char* SHttpCannotConnect = "Cannot establish HTTP connection";
inline constexpr const char* SHttpInvalidSessionInfo = "Invalid HTTP script response on connection";
inline constexpr const char* SHttpNoSuccessFlag = "Invalid script response. Failed to read success flag";
// Ends in a colon and a blank and has no %s, so the detail is joined on and not formatted in.
// SUnknownHttpVersion, SHttpError and SUnsupportedDataTypeMapping are built the same way; dropping
// the blank would run the detail into the colon.
inline constexpr const char* SHttpScriptUnknownError = "HTTP script unknown error: ";
inline constexpr const char* SHttpScriptError = "HTTP script reported error";

// Proxy handshakes (vio/DalVioProxy). The refusals keep the spelling peers and logs know.
inline constexpr const char* SSocksAccessDenied = "Socks access denided";
inline constexpr const char* SSocksUnknownAddressType = "Unknown Socks address type";
inline constexpr const char* SHttpResponseTooLarge = "HTTP response is too large";
inline constexpr const char* SUnknownHttpVersion = "Unknown HTTP version: ";
inline constexpr const char* SHttpError = "HTTP error: ";
// The SOCKS5 protocol stores the length of a user name, a password and a host name in one byte
// each, so 255 is the longest that can be sent; 256 does not fit.
inline constexpr const char* SSocksUsernameTooLong = "Socks user name is longer than 255 bytes";
inline constexpr const char* SSocksPasswordTooLong = "Socks password is longer than 255 bytes";
inline constexpr const char* SSocksHostnameTooLong = "Socks host name is longer than 255 bytes";

// The buffered web-connection handler (vio/DalWebHandler).
inline constexpr const char* SReadStringTooLarge = "Read string is too large to process";
inline constexpr const char* SReadNoWaitInternalError = "ReadNoWait internal error";
// The wording treats a write that takes zero bytes as a failure and not as partial progress.
inline constexpr const char* SWebHandlerWriteFailed =
    "Error on data writing to the connection: no bytes were taken";

// Editing and cached updates of datasets over the store (dataset/).
inline constexpr const char* SUpdateFailed = "Update failed";
inline constexpr const char* SNotCachedUpdate = "Not in cached update mode";

// Parameters (components/DAParams).
inline constexpr const char* SInvalidSingleValueAccess = "Can not access a DML array as a single value";
inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";

// The universal components (universal/OmniTransaction, universal/OmniParams).
inline constexpr const char* SConnectionNotDefined = "Connection is not defined";
// The query dataset, its options and macros (components/DADataSet*, components/DAMacros).
inline constexpr const char* SMacroNotFound = "Macro %s not found";
// For a connection that exists but is not open; SConnectionNotDefined above is for having none at
// all.
inline constexpr const char* SConnectionNotConnected = "Connection is not connected";
// Both limits are included, so 0 and 65536 are refused. They are written into the text, which has
// to change along with the range that is checked.
inline constexpr const char* SInvalidFetchRows = "FetchRows must be 1..65535";
inline constexpr const char* SNotInSmartFetchMode = "%s can't be called in the SmartFetch mode";
inline constexpr const char* SNoSQLStatement = "No SQL statement provided";
// Concerns three settings at once: as worded, IndexFieldNames is refused only when SmartFetch mode
// and LiveBlock are both on.
inline constexpr const char* SIndexFieldNamesWithLiveBlock =
    "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
inline constexpr const char* SIndexFieldNamesWithClone =
    "IndexFieldNames cannot be used with a cloned cursor";
inline constexpr const char* SFilterWithClone = "Filter cannot be used with a cloned cursor";
inline constexpr const char* SMasterDetailWithCachedUpdates = "Can not use Master/Detail with CachedUpdates";
inline constexpr const char* SUnsupportedDataTypeMapping = "Unsupported data type mapping: ";

// Connection component, errors, field-type names, options and mapping rules
// (components/DBAccess, components/DAError, components/DAOptions, components/DAMapRules).
inline constexpr const char* SConnectionOpen = "Cannot perform this operation on an opened connection";
inline constexpr const char* SCannotConnectDatabase = "Cannot connect to database";
// The first name is the object that is not owned, the second the owner that was expected. Swapping
// them turns the statement round.
inline constexpr const char* SConnectionNotOwned = "Cannot update, %s is not owned by %s";
inline constexpr const char* STransactionNotAssigned = "Transaction not assigned";
inline constexpr const char* SMultipleTransactionsNotSupported =
    "Multiple transactions are not supported by the database";
// The array holds names and values in turn, so a valid one has an even number of elements: two
// parameters take four. The brackets and angle marks are notation and not placeholders.
inline constexpr const char* SInvalidParamsArray =
    "Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
inline constexpr const char* SUnknownConnectionParam = "Connection parameter is unknown";
inline constexpr const char* SInvalidSocksVersion = "Invalid Socks version";
inline constexpr const char* SStoredProcNameNotDefined = "StoredProcName must be defined";
// The update SQL component (components/DAUpdateSQL).
inline constexpr const char* SDataSetNotDefined = "DataSet must be defined";
// The class names are fixed in this text and have to be changed by hand if a class is renamed,
// whereas SUpdateObjectClasses takes both names as arguments.
inline constexpr const char* SUpdateObjectCircular =
    "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects";
inline constexpr const char* SUpdateObjectClasses = "Only %s and %s objects are allowed in update properties";
// The names of the login values that OnLogin receives.
inline constexpr const char* SLoginParamServer = "SERVER";
// The three login names are keys and not messages. A handler that looks a value up by name depends
// on the exact spelling, so they are not to be translated or reworded.
inline constexpr const char* SLoginParamUsername = "USERNAME";
inline constexpr const char* SLoginParamPassword = "PASSWORD";
inline constexpr const char* SFieldTypeNotDefined = "Field type is not defined";
inline constexpr const char* SUnsupportedFieldType = "Unsupported field type: %s";
inline constexpr const char* SFieldTypeLengthNotAllowed =
    "Length can't be specified for the \"%s\" field type";
// The field-type twin of SDBTypeScaleNotAllowed; length and scale have separate texts so that the
// message names the setting that was refused.
inline constexpr const char* SFieldTypeScaleNotAllowed = "Scale can't be specified for the \"%s\" field type";

// Parameter descriptions of the server layer (server/DalParamDesc).
inline constexpr const char* SArrayIndexOutOfRange = "Array index out of range";
// Word for word the text of SDataTypeCantBeEncrypted in the crypto section. The two names differ
// by a few letters only, so take care which one is edited, and keep the wording alike.
inline constexpr const char* SDataTypeCannotBeEncrypted = "Data type can't be encrypted: %s";

// Server connections and transactions (server/DalAccess, server/DalTransaction).
inline constexpr const char* SMustBeOverrided = "Must be overrided";
inline constexpr const char* SOperationNotSupported = "Operation is not supported by the database";
inline constexpr const char* SMTSNotSupported = "MS DTC transactions not supported";
// Refuses work while a transaction is running; STransactionNotInProgress is the opposite case,
// where one is needed and none runs.
inline constexpr const char* STransactionInProgress = "Can't perform operation on active transaction";
inline constexpr const char* STransactionNotInProgress = "Can't perform operation on inactive transaction";
inline constexpr const char* SConnectionInTransactionNotActive =
    "One of the connections in the transaction is not active";
inline constexpr const char* SUnsupportedMTSIsolationLevel =
    "Transaction isolation level is not supported with MTS";
// The precision pads the hex code with zeros to eight digits, the usual form of an OLE result: 5
// gives "OLE error 00000005".
inline constexpr const char* SOleError = "OLE error %.8X";

// Metadata, loaders and connection pools (server/DalMetaData, server/DalLoader,
// server/DalConnectionPool).
inline constexpr const char* SUnsupportedMetaDataKind = "Unsupported metadata kind";
inline constexpr const char* STableNameNotDefined = "TableName must be defined";
inline constexpr const char* SInvalidColumnNumber = "Invalid column number";
inline constexpr const char* SInvalidRowNumber = "Invalid row number";
inline constexpr const char* SPutColumnDataOutsideEvent =
    "The PutColumnData method must be called from the OnPutData event only";
inline constexpr const char* SEventsNotSupported = "Event notification is not supported by DBMS or provider";
inline constexpr const char* SMaxConnectionsReached = "Maximum connections reached in pool";
inline constexpr const char* SAbstractMethod = "Abstract method";

// Parameter value arrays (components/DAParamValues; the index error is the server section's).
inline constexpr const char* SParamDifferentDataType = "The parameter has different data type";
inline constexpr const char* SDataTypeNotAllowedForArray = "Data type is not allowed for a DML array";

// Connection strings (components/DAConnectionString).
inline constexpr const char* SConnParamNameMissing = "Connection parameter name missing";
// Takes the parameter's name. SConnParamNameMissing has no argument, because there the name itself
// is absent.
inline constexpr const char* SConnParamValueMissing = "Connection parameter value missing: %s";
inline constexpr const char* SConnParamAddedTwice = "Connection parameter can't be added twice: %s";
inline constexpr const char* SConnParamNameUnknown = "Connection parameter name is unknown: %s";
// Takes the name, the value and a reason, in that order. Name and value stand on an indented line,
// joined by = as in a connection string, and the reason follows on the next line.
inline constexpr const char* SInvalidConnParamValue =
    "Invalid connection parameter or value:\r\n  %s=%s\r\n%s";
// Takes only the name and a detail, so code written for SInvalidConnParamValue cannot switch to it
// without dropping the value.
inline constexpr const char* SConnParamInternalError = "Internal error\r\nConnection parameter: %s\r\n%s";
inline constexpr const char* SUnknownParamType = "Unknown parameter type";
inline constexpr const char* SValueCantBeEmpty = "Value can't be Empty";
// Empty, Null and Unknown are separate states of a value, and each has its own text; an empty
// string, for one, is not Null.
inline constexpr const char* SValueCantBeNull = "Value can't be Null";
inline constexpr const char* SValueCantBeUnknown = "Value can't be Unknown";
inline constexpr const char* SCannotConvertToOrdinal = "Could not convert into ordinal value";
inline constexpr const char* SCannotConvertToBoolean = "Could not convert into boolean value";
inline constexpr const char* SCannotConvertToEnum = "Could not convert into enumeration";

// Server commands (server/DalCommand).
inline constexpr const char* SNotBulkStatement = "The SQL statement is not allowable for a bulk operation";
inline constexpr const char* SInvalidBatchParamsCount = "Invalid batch parameters count";

// Server record sets (server/DalRecordSet).
inline constexpr const char* SFetchCanceled = "Query opening was canceled during data fetching";
// Takes the name of the state that is required, not of the one the dataset is in.
inline constexpr const char* SDataSetNotInState = "DataSet must be in the %s state";
inline constexpr const char* SDataSetHasPendingUpdates = "DataSet must not have pending updates";
inline constexpr const char* SEncryptorNotDefined = "Encryptor is not defined";
inline constexpr const char* SEncryptionFieldsNotDefined = "Fields for encryption are not defined";
inline constexpr const char* SIndexFieldNamesWithUniDirectional =
    "IndexFieldNames must be empty when UniDirectional is True";

// Ciphers, the random generator and the field-value encryptor (crypto/DalCipher, crypto/DalEncryptor).
inline constexpr const char* SInvalidKeySize =
    "Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes";
inline constexpr const char* SInvalidIV = "Invalid Initialization Vector";
// Takes the name of the object that was used too early. The second sentence gives the order of
// calls: the key is set before anything else is done with it.
inline constexpr const char* SNotInitialized = "%s is not initialized. Set Key first";
// GCM is defined for blocks of 16 bytes, which is 128 / 8, so ciphers with 8-byte blocks such as
// Triple DES and Blowfish cannot be used with it.
inline constexpr const char* SGcmBlockSize =
    "GCM supports only symmetric block ciphers whose block size is 128 bits";
inline constexpr const char* SEncryptedDataCorrupt = "Encrypted data is corrupt";
// Begins with the whole text of SEncryptedDataCorrupt, so a search for the shorter one finds both;
// compare complete texts to tell a failed hash from other damage.
inline constexpr const char* SInvalidHash = "Encrypted data is corrupt - Invalid hash";
inline constexpr const char* SInvalidEncDataSize = "Invalid encrypted data size";
inline constexpr const char* SDataTypeCantBeEncrypted = "Data type can't be encrypted: %s";
inline constexpr const char* SKeyInvalid = "Key is invalid. Set Key or Password first";

// Key information and smart fetch of the server record sets (server/DalKeyInfo, server/DalSmartFetch).
inline constexpr const char* SWrongUpdatingTable = "Wrong UpdatingTable value - table %s is unknown";
inline constexpr const char* SKeyFieldsNotFound = "Key fields not found";
inline constexpr const char* SFieldsDoNotCorrespond =
    "Fields of received result set do not correspond to fields of source dataset";
// Here a particular record is missing, while SNoDataToFetch says that there is nothing to fetch at
// all.
inline constexpr const char* SSmartFetchRecordNotFound = "Record is not found";
inline constexpr const char* SNoDataToFetch = "There is no data to fetch";
inline constexpr const char* SOnlySelectAllowed = "Only SELECT statement is allowed";
inline constexpr const char* SUnknownSmartFetchMode = "Unknown smart fetch mode";

// Statement generation and updating of the query dataset (components/DASQLGenerator,
// components/DADataSetUpdater).
inline constexpr const char* STableInfoNameRequired = "TableInfo name must be provided";
inline constexpr const char* SBadStatementType = "Bad statement type";
// Takes the number of records found: 0 gives "Update failed. Found 0 records", and 2 shows that
// the condition matched more than one. SRefreshFailedFound works the same way.
inline constexpr const char* SUpdateFailedFound = "Update failed. Found %d records";
inline constexpr const char* SRefreshFailedFound = "Refresh failed. Found %d records";
inline constexpr const char* SRecordChanged = "Record was changed by another user";
inline constexpr const char* SNoCorrespondParam = "Not found field corresponding parameter %s";
inline constexpr const char* SUnknownParamDataType = "Unknown data type of parameter %s";
// Lists the four object properties by name, so the list has to follow if one is added or renamed.
inline constexpr const char* SUpdateObjectSQLEmpty =
    "SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty";
inline constexpr const char* SUniqueKeyFieldsRequired = "Unique key fields required";

// Scripts.
inline constexpr const char* SShouldBeOverriden = "Should be overriden";
// Takes the line first and the column second. Both are plain numbers, so a swap goes unnoticed;
// SScriptUnterminatedComment has the same order.
inline constexpr const char* SScriptUnterminatedQuote = "Unterminated quoted text at line %d, column %d";
inline constexpr const char* SScriptUnterminatedComment = "Unterminated comment at line %d, column %d";

// The dump processor (components/DADump).
inline constexpr const char* SBackupQueryOneTable =
    "To execute BackupQuery TableNames must have not more than one table";
// Asks for exactly one table, whereas the text above says "not more than one" and so also allows
// an empty TableNames.
inline constexpr const char* SQueryOneTable = "Query must contain one table";

}  // namespace halvoy
