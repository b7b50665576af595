// sprax.data.SQLConnection and sprax.data.SQLStatement. The compiled halves
// (sql_classes_compiled.cpp) check arguments and state, compose the texts
// of transactions and savepoints and keep the generated savepoint names;
// the natives (sql_connection_object.h) build the operations and deliver
// their results, rows, schema objects and update events.

package sprax.data {

import sprax.events.EventDispatcher;
import sprax.net.Responder;
import sprax.utils.ByteArray;

[native(cls="SQLConnectionClass", instance="SQLConnectionObject")]
public class SQLConnection extends EventDispatcher {
    public static const SAVEPOINT_PREFIX:String = "$kyn_sp$";
    private var _allowCommitRollback:Boolean;
    private var _savepoints:Array;

    public function SQLConnection();

    [native] public function get autoCompact():Boolean;
    [native] public function get cacheSize():uint;
    public function set cacheSize(value:uint):void;
    public function get columnNameStyle():String;
    public function set columnNameStyle(value:String):void;
    [native] public function get connected():Boolean;
    [native] public function get inTransaction():Boolean;
    public function get lastInsertRowID():Number;
    [native] public function get pageSize():uint;
    [native] public function get totalChanges():Number;

    override public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    override public function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;

    public function open(reference:Object = null, openMode:String = "create", autoCompact:Boolean = false,
                         pageSize:int = 1024, encryptionKey:ByteArray = null):void;
    public function openAsync(reference:Object = null, openMode:String = "create", responder:Responder = null,
                              autoCompact:Boolean = false, pageSize:int = 1024,
                              encryptionKey:ByteArray = null):void;
    public function begin(option:String = null, responder:Responder = null):void;
    public function commit(responder:Responder = null):void;
    public function rollback(responder:Responder = null):void;
    public function setSavepoint(name:String = null, responder:Responder = null):void;
    public function releaseSavepoint(name:String = null, responder:Responder = null):void;
    public function rollbackToSavepoint(name:String = null, responder:Responder = null):void;
    public function attach(name:String, reference:Object = null, responder:Responder = null,
                           encryptionKey:ByteArray = null):void;
    public function detach(name:String, responder:Responder = null):void;
    public function analyze(resourceName:String = null, responder:Responder = null):void;
    public function deanalyze(responder:Responder = null):void;
    public function compact(responder:Responder = null):void;
    public function cancel(responder:Responder = null):void;
    public function close(responder:Responder = null):void;
    public function reencrypt(newEncryptionKey:ByteArray, responder:Responder = null):void;
    public function loadSchema(type:Class = null, name:String = null, database:String = "main",
                               includeColumnSchema:Boolean = true, responder:Responder = null):void;
    [native] public function getSchemaResult():SQLSchemaResult;

    [native] private function registerUpdateNotification():void;
    [native] private function unregisterUpdateNotification():void;
    [native] private function internalOpen(reference:Object, openMode:String, autoCompact:Boolean, pageSize:int,
                                           encryptionKey:ByteArray):void;
    [native] private function internalOpenAsync(reference:Object, openMode:String, responder:Responder,
                                                autoCompact:Boolean, pageSize:int, encryptionKey:ByteArray):void;
    [native] private function internalBegin(sql:String, responder:Responder):void;
    [native] private function internalCommit(responder:Responder):void;
    [native] private function internalRollback(responder:Responder):void;
    [native] private function internalSetSavepoint(sql:String, responder:Responder):void;
    [native] private function internalReleaseSavepoint(sql:String, responder:Responder):void;
    [native] private function internalRollbackSavepoint(sql:String, responder:Responder):void;
    [native] private function internalAttach(name:String, reference:Object, responder:Responder,
                                             encryptionKey:ByteArray):void;
    [native] private function internalDetach(name:String, responder:Responder):void;
    [native] private function internalAnalyze(resourceName:String, responder:Responder):void;
    [native] private function internalDeanalyze(responder:Responder):void;
    [native] private function internalClean(responder:Responder):void;
    [native] private function internalRekey(newEncryptionKey:ByteArray, responder:Responder):void;
    [native] private function internalLoadSchema(type:String, name:String, database:String,
                                                 includeColumnSchema:Boolean, responder:Responder):void;
    [native] private function internalClose(responder:Responder):void;
    [native] private function internalCancel(responder:Responder):void;
    [native] private function internalSetCacheSize(value:uint):void;
    [native] private function internalSetColumnNameStyle(value:String):void;
    [native] private function internalGetColumnNameStyle():String;
    [native] private function internalGetLastInsertRowID():Number;
}

[native(cls="SQLStatementClass", instance="SQLStatementObject")]
public class SQLStatement extends EventDispatcher {
    private var _sql:String;
    private var _params:Object;
    private var _finalize:Boolean;

    public function SQLStatement();

    public function get executing():Boolean;
    [native] public function get itemClass():Class;
    [native] public function set itemClass(value:Class):void;
    public function get parameters():Object;
    [native] public function get prepared():Boolean;
    [native] public function get sqlConnection():SQLConnection;
    [native] public function set sqlConnection(value:SQLConnection):void;
    public function get text():String;
    public function set text(value:String):void;

    public function clearParameters():void;
    public function execute(prefetch:int = -1, responder:Responder = null):void;
    public function next(prefetch:int = -1, responder:Responder = null):void;
    public function cancel():void;
    [native] public function getResult():SQLResult;

    [native] private function isSQLComplete(sql:String):Boolean;
    [native] private function isExecuting():Boolean;
    [native] private function internalExecute(sql:String, parameters:Object, reprepare:Boolean, prefetch:int,
                                              responder:Responder):void;
    [native] private function internalNext(prefetch:int, responder:Responder):void;
    [native] private function internalCancel():void;
}

}
