// sprax.net.Responder: the two functions an asynchronous call reports to,
// the result function and the status function (either may be null).
// Compiled in api/sql/sql_script_hold.cpp, whose helpers call them.

package sprax.net {

public class Responder {
    private var _result:Function;
    private var _status:Function;

    public function Responder(result:Function, status:Function = null);
}

}
