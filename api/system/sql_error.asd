// sprax.errors.SQLError: the error of a failed operation of a local SQL
// database connection or statement, with the detail message, its
// identifier and arguments and the operation's name. The SQL natives make
// them with all six arguments. Compiled in full (sql_errors_compiled.cpp).

package sprax.errors {

public class SQLError extends Error {
    private var _details:String;
    private var _detailID:int;
    private var _detailArgs:Array;
    private var _operation:String;

    public function SQLError(operation:String, details:String = "", message:String = "", id:int = 0,
                             detailID:int = -1, detailArgs:Array = null);

    [recipe(get=_details)] public function get details():String;
    [recipe(get=_detailID)] public function get detailID():int;
    [recipe(get=_detailArgs)] public function get detailArguments():Array;
    [recipe(get=_operation)] public function get operation():String;

    public function toString():String;
}

}
