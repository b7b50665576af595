// The plain classes of sprax.data: the string constants of open modes,
// column name styles, transaction lock types and collations; the records
// of a statement's result and of a loaded schema; and EncryptedLocalStore,
// which this platform does not support. Compiled: generated where a recipe
// fits, the rest by hand (sql_data_classes_compiled.cpp).

package sprax.data {

public class SQLMode {
    public static const CREATE:String = "create";
    public static const READ:String = "read";
    public static const UPDATE:String = "update";
    [recipe(empty)] public function SQLMode();
}

public class SQLColumnNameStyle {
    public static const DEFAULT:String = "default";
    public static const LONG:String = "long";
    public static const SHORT:String = "short";
    [recipe(empty)] public function SQLColumnNameStyle();
}

public class SQLTransactionLockType {
    public static const DEFERRED:String = "deferred";
    public static const EXCLUSIVE:String = "exclusive";
    public static const IMMEDIATE:String = "immediate";
    [recipe(empty)] public function SQLTransactionLockType();
}

public class SQLCollationType {
    public static const BINARY:String = "binary";
    public static const NO_CASE:String = "noCase";
    [recipe(empty)] public function SQLCollationType();
}

public class SQLResult {
    private var _data:Array;
    private var _rowsAffected:uint;
    private var _complete:Boolean;
    private var _rowID:Number;

    public function SQLResult(data:Array = null, rowsAffected:Number = 0, complete:Boolean = true,
                              rowID:Number = 0);
    [recipe(get=_data)] public function get data():Array;
    public function get rowsAffected():Number;
    [recipe(get=_complete)] public function get complete():Boolean;
    [recipe(get=_rowID)] public function get lastInsertRowID():Number;
}

public class SQLSchema {
    private var _db:String;
    private var _name:String;
    private var _sql:String;

    [recipe(ctor_store)] public function SQLSchema(db:String, name:String, sql:String);
    [recipe(get=_db)] public function get database():String;
    [recipe(get=_name)] public function get name():String;
    [recipe(get=_sql)] public function get sql():String;
}

public class SQLSchemaResult {
    private var _tables:Array;
    private var _views:Array;
    private var _indices:Array;
    private var _triggers:Array;

    public function SQLSchemaResult(tables:Array, views:Array, indices:Array, triggers:Array);
    [recipe(get=_indices)] public function get indices():Array;
    [recipe(get=_tables)] public function get tables():Array;
    [recipe(get=_triggers)] public function get triggers():Array;
    [recipe(get=_views)] public function get views():Array;
}

public class SQLColumnSchema {
    private var _name:String;
    private var _primaryKey:Boolean;
    private var _allowNull:Boolean;
    private var _autoInc:Boolean;
    private var _dataType:String;
    private var _collSeq:String;

    [recipe(ctor_store)]
    public function SQLColumnSchema(name:String, primaryKey:Boolean, allowNull:Boolean, autoInc:Boolean,
                                    dataType:String, collSeq:String);
    [recipe(get=_name)] public function get name():String;
    [recipe(get=_primaryKey)] public function get primaryKey():Boolean;
    [recipe(get=_allowNull)] public function get allowNull():Boolean;
    [recipe(get=_autoInc)] public function get autoIncrement():Boolean;
    [recipe(get=_dataType)] public function get dataType():String;
    [recipe(get=_collSeq)] public function get defaultCollationType():String;
}

public class SQLIndexSchema extends SQLSchema {
    private var _table:String;
    [recipe(ctor_pass=3)] public function SQLIndexSchema(db:String, name:String, sql:String, table:String);
    [recipe(get=_table)] public function get table():String;
}

public class SQLTableSchema extends SQLSchema {
    private var _columns:Array;
    public function SQLTableSchema(db:String, name:String, sql:String, columns:Array);
    [recipe(get=_columns)] public function get columns():Array;
}

public class SQLTriggerSchema extends SQLSchema {
    private var _table:String;
    [recipe(ctor_pass=3)] public function SQLTriggerSchema(db:String, name:String, sql:String, table:String);
    [recipe(get=_table)] public function get table():String;
}

public class SQLViewSchema extends SQLTableSchema {
    [recipe(ctor_pass=4)] public function SQLViewSchema(db:String, name:String, sql:String, columns:Array);
}

public class EncryptedLocalStore {
    [recipe(empty)] public function EncryptedLocalStore();
    public static function get isSupported():Boolean;
    public static function setItem(name:String, data:Object, stronglyBound:Boolean = false):void;
    public static function getItem(name:String):Object;
    [recipe(empty)] public static function removeItem(name:String):void;
    [recipe(empty)] public static function reset():void;
}

}
